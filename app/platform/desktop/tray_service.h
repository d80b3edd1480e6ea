#pragma once

#include <QObject>
#include <QString>

#include <vector>

namespace corvana {

// One entry of the tray menu; a separator has no key and is never enabled.
struct TrayMenuItem {
    QString key;
    QString label;
    bool separator = false;
};

// The notification-area icon. Failures throw.
class TrayService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TrayService() override = default;

    // Creates the icon; throws when the desktop has no notification area.
    virtual void initialize() = 0;
    // `assetPath` is a bundle path such as "assets/tray/idle_dark.ico".
    virtual void setIcon(const QString& assetPath) = 0;
    virtual void setToolTip(const QString& toolTip) = 0;
    virtual void setMenu(const std::vector<TrayMenuItem>& items) = 0;
    virtual void popUpMenu() = 0;
    virtual void destroy() = 0;

Q_SIGNALS:
    void leftButtonDown();
    void rightButtonDown();
    void menuItemClicked(const QString& key);
};

} // namespace corvana
