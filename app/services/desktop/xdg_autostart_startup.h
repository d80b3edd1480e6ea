#pragma once

#include "startup_service.h"

#include <QString>

namespace corvana {

// Launch at login on freedesktop desktops: the entry "corvana.desktop" in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart by default) whose Exec is the quoted path of
// the running executable. A missing entry or an empty Exec reads as off; switching off an
// absent entry succeeds.
class XdgAutostartStartup final : public StartupService {
public:
    // `configHome` empty: $XDG_CONFIG_HOME, or ~/.config when that is unset or not absolute.
    explicit XdgAutostartStartup(QString executablePath, QString configHome = QString());

    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<> setEnabled(bool enabled) override;

    QString entryPath() const;
    // The Exec value for `path`: quoted, with the characters the Desktop Entry rules reserve
    // inside quotes escaped, then escaped again as a string value.
    static QString execValue(const QString& path);
    // The Exec value of an entry's [Desktop Entry] group, empty when there is none.
    static QString execOf(const QString& entryText);

private:
    QString m_executablePath;
    QString m_configHome;
};

} // namespace corvana
