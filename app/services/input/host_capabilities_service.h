#pragma once

#include "platform/async/alive_guard.h"
#include "platform/async/shared_operation.h"
#include "services/input/host_permission.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace corvana {

class InputInjector;

// Probes and requests the operating-system permissions remote control needs and publishes a
// summary for the host capabilities card. At most one refresh or request runs at a time; a
// second caller shares the one in flight.
class HostCapabilitiesService : public QObject {
    Q_OBJECT
public:
    static inline const QString refreshError = QStringLiteral("Host capabilities could not be checked. Please try again.");
    static inline const QString requestError = QStringLiteral(
        "The permission settings could not be opened. Open System Settings → Privacy & Security manually.");

    // Starts refresh() at once and refreshes again whenever the application becomes active.
    explicit HostCapabilitiesService(std::shared_ptr<InputInjector> injector, QObject* parent = nullptr);

    QCoro::Task<> refresh();
    QCoro::Task<> request(HostPermission permission, bool openSettings = false);
    void dispose();

    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    QList<PermissionStatus> permissions() const;
    QString capabilityMessage() const;
    InputInjector& injector() const { return *m_injector; }

public Q_SLOTS:
    // The application returned to the foreground: permissions may have changed meanwhile.
    void onApplicationResumed();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runRefresh();
    QCoro::Task<> runRequest(HostPermission permission, bool openSettings);
    bool probesInjector() const;
    void notify();

    std::shared_ptr<InputInjector> m_injector;
    bool m_busy = false;
    bool m_disposed = false;
    std::optional<QString> m_error;
    SharedOperation<void> m_inFlight;
    QMetaObject::Connection m_lifecycle;
    AliveGuard m_alive;
};

} // namespace corvana
