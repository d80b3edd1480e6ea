#pragma once

#include "platform/desktop/platform_brightness.h"

#include <QDBusVariant>

#include <optional>

namespace corvana {

// Qt 6.4 has no colour-scheme hint, so the desktop's own setting is read through the
// freedesktop settings portal where one answers; otherwise the lightness of the palette's
// window colour decides.
class PortalBrightness final : public PlatformBrightness {
    Q_OBJECT
public:
    explicit PortalBrightness(QObject* parent = nullptr);
    ~PortalBrightness() override;

    void start() override;
    bool isDark() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void onPortalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void setPortalScheme(std::optional<uint> scheme);
    static bool paletteIsDark();

    bool m_started = false;
    // The portal's "color-scheme": 0 no preference, 1 dark, 2 light; none before it answered.
    std::optional<uint> m_portalScheme;
    bool m_lastDark = false;
};

} // namespace corvana
