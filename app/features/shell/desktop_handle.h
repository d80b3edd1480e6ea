#pragma once

#include "services/desktop/desktop_service.h"

#include <QObject>

namespace corvana {

// What QML reaches the window and tray service through: `service` is null where the program
// runs none (single-screen tests), so the shell falls back to the window itself.
class DesktopHandle : public QObject {
    Q_OBJECT
    Q_PROPERTY(corvana::DesktopService* service READ service CONSTANT)
public:
    DesktopHandle(DesktopService* service, QObject* parent) : QObject(parent), m_service(service) {}
    DesktopService* service() const { return m_service; }

private:
    DesktopService* m_service;
};

} // namespace corvana
