#include "services/records/ui_preferences_controller.h"

#include "services/records/ui_preferences_store.h"

#include <exception>

namespace corvana {

UiPreferencesController::UiPreferencesController(UiPreferencesStore& store, QObject* parent)
    : QObject(parent), m_store(store) {
    // The load goes through the edit queue, so an early edit waits for the stored value.
    m_edits.enqueue([this] { return load(); });
}

QCoro::Task<> UiPreferencesController::load() {
    auto alive = m_alive.token();
    try {
        UiPreferences loaded = co_await m_store.load();
        if (!alive) co_return;
        replace(AsyncValue<UiPreferences>::available(loaded));
    } catch (const std::exception& e) {
        if (!alive) co_return;
        replace(AsyncValue<UiPreferences>::failed(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<> UiPreferencesController::editPreferences(std::function<UiPreferences(const UiPreferences&)> transform) {
    return m_edits.enqueue([this, transform] { return editStep(transform); });
}

QCoro::Task<> UiPreferencesController::editStep(std::function<UiPreferences(const UiPreferences&)> transform) {
    auto alive = m_alive.token();
    const UiPreferences current = m_state.value().value_or(UiPreferences());
    const UiPreferences next = transform(current);
    co_await m_store.save(next);
    if (!alive) co_return;
    replace(AsyncValue<UiPreferences>::available(next));
}

void UiPreferencesController::replace(AsyncValue<UiPreferences> next) {
    m_state = std::move(next);
    Q_EMIT changed();
}

} // namespace corvana
