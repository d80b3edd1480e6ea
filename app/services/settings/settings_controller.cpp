#include "services/settings/settings_controller.h"

#include "services/settings/app_storage.h"

#include <exception>

namespace corvana {

SettingsController::SettingsController(AppStorage& storage, QObject* parent) : QObject(parent) {
    load(storage);
}

QCoro::Task<> SettingsController::load(AppStorage& storage) {
    auto alive = m_alive.token();
    try {
        AppSettings settings = co_await storage.loadSettings();
        if (!alive) co_return;
        replace(AsyncValue<AppSettings>::available(std::move(settings)));
    } catch (const std::exception& e) {
        if (!alive) co_return;
        replace(AsyncValue<AppSettings>::failed(QString::fromUtf8(e.what())));
    }
}

void SettingsController::replace(AsyncValue<AppSettings> next) {
    const AsyncValue<AppSettings> previous = m_state;
    m_state = std::move(next);
    Q_EMIT changed(previous);
}

bool settingsRequireSignalingStart(const AsyncValue<AppSettings>& previous, const AsyncValue<AppSettings>& next) {
    if (!next.isAvailable()) return false;
    if (!previous.isAvailable()) return true;
    return previous.value()->serverUrl() != next.value()->serverUrl();
}

} // namespace corvana
