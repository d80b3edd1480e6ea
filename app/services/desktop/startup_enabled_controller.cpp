#include "startup_enabled_controller.h"

#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "startup_service.h"

namespace corvana {

StartupEnabledController::StartupEnabledController(StartupService& service, QObject* parent)
    : QObject(parent), m_service(service) {
    invalidate();
}

void StartupEnabledController::invalidate() {
    const int generation = ++m_generation;
    if (m_state.status() != AsyncValue<bool>::Status::loading) {
        m_state = AsyncValue<bool>::loading();
        Q_EMIT changed();
    }
    detach(read(generation), lcDesktop(), "Reading launch at login");
}

QCoro::Task<> StartupEnabledController::read(int generation) {
    auto alive = m_alive.token();
    AsyncValue<bool> next = AsyncValue<bool>::loading();
    try {
        const bool enabled = co_await m_service.isEnabled();
        next = AsyncValue<bool>::available(enabled);
    } catch (const std::exception& e) {
        next = AsyncValue<bool>::failed(QString::fromUtf8(e.what()));
    } catch (...) {
        next = AsyncValue<bool>::failed(QStringLiteral("unknown error"));
    }
    if (!alive || generation != m_generation) co_return;
    m_state = next;
    Q_EMIT changed();
}

} // namespace corvana
