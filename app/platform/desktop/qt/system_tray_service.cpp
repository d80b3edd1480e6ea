/*
 * Shows a tray icon and turns clicks on it and on its menu into the service's signals.
 * initialize() creates icon and menu together, and the setters and popUpMenu() throw until it has
 * run. The icon becomes visible only with the first successful setIcon(). destroy() empties both
 * members, after which initialize() can build a new pair.
 */
#include "system_tray_service.h"

#include "platform/asset_paths.h"

#include <QAction>
#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <stdexcept>

namespace corvana {

SystemTrayService::SystemTrayService(QObject* parent) : TrayService(parent) {}

// Defined here because the header only forward-declares the icon and menu types, and unique_ptr
// needs them complete to delete them.
SystemTrayService::~SystemTrayService() = default;

void SystemTrayService::initialize() {
    if (m_icon) return;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) throw std::runtime_error("the desktop has no notification area");
    m_icon = std::make_unique<QSystemTrayIcon>();
    m_menu = std::make_unique<QMenu>();
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other activations, such as a double or middle click, are not reported.
        if (reason == QSystemTrayIcon::Trigger) Q_EMIT leftButtonDown();
        else if (reason == QSystemTrayIcon::Context) Q_EMIT rightButtonDown();
    });
}

void SystemTrayService::setIcon(const QString& assetPath) {
    if (!m_icon) throw std::runtime_error("the tray icon does not exist");
    // The file is checked before anything is replaced, so a missing or unreadable one throws and
    // leaves the current icon in place.
    const QString file = AssetPaths::resolve(assetPath);
    if (!QFileInfo(file).isFile()) throw std::runtime_error("tray icon file missing");
    QIcon icon(file);
    if (icon.availableSizes().isEmpty()) throw std::runtime_error("tray icon file unreadable");
    m_icon->setIcon(icon);
    m_iconAsset = assetPath;
    m_icon->show();
}

void SystemTrayService::setToolTip(const QString& toolTip) {
    if (!m_icon) throw std::runtime_error("the tray icon does not exist");
    m_icon->setToolTip(toolTip);
}

void SystemTrayService::setMenu(const std::vector<TrayMenuItem>& items) {
    if (!m_menu) throw std::runtime_error("the tray icon does not exist");
    // Also deletes the old actions, which the menu owns, and their connections with them.
    m_menu->clear();
    for (const TrayMenuItem& item : items) {
        if (item.separator) {
            m_menu->addSeparator()->setEnabled(false);
            continue;
        }
        QAction* action = m_menu->addAction(item.label);
        action->setObjectName(item.key);
        // Copied, because the action outlives the caller's list.
        const QString key = item.key;
        connect(action, &QAction::triggered, this, [this, key] { Q_EMIT menuItemClicked(key); });
    }
}

void SystemTrayService::popUpMenu() {
    if (!m_menu) throw std::runtime_error("the tray icon does not exist");
    // popup() returns at once; the choice arrives later through menuItemClicked().
    m_menu->popup(QCursor::pos());
}

void SystemTrayService::destroy() {
    // Deleted from the event loop: this may run while the menu is still finishing the click
    // that asked for it.
    if (m_icon) {
        // Hidden now, since the deletion itself waits for the event loop.
        m_icon->hide();
        m_icon.release()->deleteLater();
    }
    if (m_menu) m_menu.release()->deleteLater();
}

} // namespace corvana
