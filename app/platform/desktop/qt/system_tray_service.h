#pragma once

#include "platform/desktop/tray_service.h"

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace corvana {

// The tray over QSystemTrayIcon (StatusNotifierItem or XEmbed on Linux, the notification area
// on Windows). The menu is ours to pop up, so the right button does the same everywhere.
class SystemTrayService final : public TrayService {
    Q_OBJECT
public:
    explicit SystemTrayService(QObject* parent = nullptr);
    ~SystemTrayService() override;

    void initialize() override;
    void setIcon(const QString& assetPath) override;
    void setToolTip(const QString& toolTip) override;
    void setMenu(const std::vector<TrayMenuItem>& items) override;
    void popUpMenu() override;
    void destroy() override;

    // For checks from outside: the live icon and menu (null before initialize and after destroy).
    QSystemTrayIcon* trayIcon() const { return m_icon.get(); }
    QMenu* menu() const { return m_menu.get(); }
    const QString& iconAsset() const { return m_iconAsset; }

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    QString m_iconAsset;
};

} // namespace corvana
