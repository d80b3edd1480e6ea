#pragma once

#include "models/async_value.h"
#include "platform/async/alive_guard.h"

#include <QObject>
#include <qcoro/qcorotask.h>

namespace corvana {

class StartupService;

// Whether launch at login is on, read asynchronously from the startup service. The settings
// screen watches it, switches through the service and then invalidates it so it is read again.
class StartupEnabledController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY changed)
    Q_PROPERTY(bool failed READ isFailed NOTIFY changed)
public:
    explicit StartupEnabledController(StartupService& service, QObject* parent = nullptr);

    const AsyncValue<bool>& state() const { return m_state; }
    bool isLoading() const { return m_state.status() == AsyncValue<bool>::Status::loading; }
    bool isEnabled() const { return m_state.isAvailable() && *m_state.value(); }
    bool isFailed() const { return m_state.status() == AsyncValue<bool>::Status::failed; }

    // Reads the value again; a read still running is superseded.
    Q_INVOKABLE void invalidate();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> read(int generation);

    StartupService& m_service;
    AsyncValue<bool> m_state = AsyncValue<bool>::loading();
    int m_generation = 0;
    AliveGuard m_alive;
};

} // namespace corvana
