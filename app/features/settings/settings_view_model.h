#pragma once

#include "models/async_value.h"
#include "models/ui_preferences.h"
#include "platform/async/alive_guard.h"
#include "services/records/diagnostics_service.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvana {

class Clipboard;
class LaunchAtLogin;
class RecordsEntries;

// The Settings screen: the stored UI preferences (the defaults while none are available), the
// launch-at-login switch with its in-progress flag, and one operation per control. Every
// preference control changes one field; notices go out through notice(), and the clearing
// confirmations are the view's, which calls clearHistory()/clearAddressBook() afterwards.
class SettingsViewModel : public QObject {
    Q_OBJECT
    // The line shown while the stored preferences could not be read, else empty.
    Q_PROPERTY(QString preferencesError READ preferencesError NOTIFY preferencesChanged)
    Q_PROPERTY(QString theme READ theme NOTIFY preferencesChanged)
    Q_PROPERTY(bool startMinimized READ startMinimized NOTIFY preferencesChanged)
    // "30", "90" or "forever".
    Q_PROPERTY(QString retention READ retention NOTIFY preferencesChanged)
    Q_PROPERTY(QString logLevel READ logLevel NOTIFY preferencesChanged)
    Q_PROPERTY(QVariantList themeOptions READ themeOptions CONSTANT)
    Q_PROPERTY(QVariantList retentionOptions READ retentionOptions CONSTANT)
    Q_PROPERTY(QVariantList logLevelOptions READ logLevelOptions CONSTANT)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool launchAtLoginEnabled READ launchAtLoginEnabled NOTIFY launchAtLoginChanged)
    Q_PROPERTY(QString launchAtLoginDetail READ launchAtLoginDetail NOTIFY launchAtLoginChanged)
public:
    static inline const QString preferencesLoadError =
        QStringLiteral("Saved settings could not be loaded. Review these defaults before saving.");
    static inline const QString launchAtLoginLine =
        QStringLiteral("Start this installed copy for your user account. Sharing still requires consent.");
    static inline const QString clearHistoryTitle = QStringLiteral("Clear history");
    static inline const QString clearHistoryMessage =
        QStringLiteral("Remove all local connection history for every server? Saved devices will remain.");
    static inline const QString clearAddressBookTitle = QStringLiteral("Clear Address Book");
    static inline const QString clearAddressBookMessage =
        QStringLiteral("Remove every saved device for all servers? Connection history will remain.");

    struct Dependencies {
        // None where this system cannot start the program at sign-in; the switch then reads
        // as failed.
        LaunchAtLogin* launchAtLogin = nullptr;
        Clipboard* clipboard = nullptr;
        // What the diagnostics report reads at the moment of copying.
        std::function<DiagnosticsSources()> diagnostics;
    };

    SettingsViewModel(RecordsEntries& records, Dependencies dependencies, QObject* parent = nullptr);

    QString preferencesError() const;
    QString theme() const;
    bool startMinimized() const { return shown().startMinimized(); }
    QString retention() const;
    QString logLevel() const { return shown().logLevel(); }
    static QVariantList themeOptions();
    static QVariantList retentionOptions();
    static QVariantList logLevelOptions();
    bool launchAtLogin() const;
    bool launchAtLoginEnabled() const;
    QString launchAtLoginDetail() const;

    Q_INVOKABLE void selectTheme(const QString& value);
    Q_INVOKABLE void changeStartMinimized(bool on);
    Q_INVOKABLE void selectRetention(const QString& value);
    Q_INVOKABLE void selectLogLevel(const QString& value);
    // Ignored while the state loads or a change runs, as the disabled switch would.
    Q_INVOKABLE void changeLaunchAtLogin(bool on);
    Q_INVOKABLE void clearHistory();
    Q_INVOKABLE void clearAddressBook();
    Q_INVOKABLE void copyDiagnostics();

Q_SIGNALS:
    void preferencesChanged();
    void launchAtLoginChanged();
    void notice(const QString& text);

private:
    UiPreferences shown() const;
    void edit(std::function<UiPreferences(const UiPreferences&)> transform);
    QCoro::Task<> reportEdit(QCoro::Task<> edit);
    QCoro::Task<> readLaunchAtLogin();
    QCoro::Task<> switchLaunchAtLogin(bool on);
    QCoro::Task<> copyStep();
    QCoro::Task<> clearHistoryStep();
    QCoro::Task<> clearAddressBookStep();
    // Loading for no value and no error.
    void setStartupResult(std::optional<bool> enabled, const QString& error);

    RecordsEntries& m_records;
    Dependencies m_deps;
    AsyncValue<bool> m_startup = AsyncValue<bool>::loading();
    bool m_startupChanging = false;
    AliveGuard m_alive;
};

} // namespace corvana
