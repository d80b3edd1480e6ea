/*
 * Adapts the startup controller and service to the launch-at-login interface. Reading waits until
 * the controller has stopped loading, then turns its state into a result or an exception.
 * Switching goes to the service and afterwards invalidates the controller, so that later reads do
 * not rely on the earlier state.
 */
#include "startup_launch_at_login.h"

#include "platform/async/completion.h"
#include "services/desktop/startup_enabled_controller.h"
#include "services/desktop/startup_service.h"

#include <QPointer>

#include <exception>
#include <memory>
#include <stdexcept>

namespace corvana {

namespace {

// Settles once the provider holds a value or an error.
Completion<void> settled(StartupEnabledController& enabled) {
    Completion<void> done;
    // With nothing loading there may be no further changed signal, so waiting for one could hang.
    if (!enabled.isLoading()) {
        done.resolve();
        return done;
    }
    // The handler has to disconnect itself, but its connection exists only once connect() returns;
    // the shared holder is filled in afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&enabled, &StartupEnabledController::changed, &enabled,
                                   [done, connection, source = QPointer(&enabled)]() mutable {
                                       // A change that leaves the controller loading is not an
                                       // answer yet, so the wait goes on.
                                       if (source && source->isLoading()) return;
                                       done.resolve();
                                       QObject::disconnect(*connection);
                                   });
    return done;
}

bool readState(const StartupEnabledController& enabled) {
    if (enabled.isFailed()) {
        const QString error = enabled.state().error();
        throw std::runtime_error(error.isEmpty() ? std::string("Launch at login could not be read") : error.toStdString());
    }
    return enabled.isEnabled();
}

} // namespace

QCoro::Task<bool> StartupLaunchAtLogin::isEnabled() {
    const Completion<void> done = settled(m_enabled);
    co_await done;
    const bool on = readState(m_enabled);
    co_return on;
}

QCoro::Task<> StartupLaunchAtLogin::setEnabled(bool enabled) {
    std::exception_ptr failure;
    try {
        co_await m_service.setEnabled(enabled);
    } catch (...) {
        // The exception is kept so that the invalidation below runs on both paths before the
        // caller sees the failure.
        failure = std::current_exception();
    }
    m_enabled.invalidate();
    if (failure) std::rethrow_exception(failure);
}

} // namespace corvana
