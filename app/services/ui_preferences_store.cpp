#include "ui_preferences_store.h"

#include "platform/storage/preferences_store.h"

#include <stdexcept>

namespace corvana {

QCoro::Task<UiPreferences> UiPreferencesStore::load() { return loadStep(m_store); }

QCoro::Task<UiPreferences> UiPreferencesStore::loadStep(std::shared_ptr<PreferencesStore> store) {
    const std::optional<QString> text = co_await store->getString(UiPreferences::storageKey);
    if (!text) co_return UiPreferences();
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(text->toStdString());
    if (!json.is_object()) throw std::runtime_error("type error: stored UI preferences are not a JSON object");
    co_return UiPreferences::fromJson(json);
}

QCoro::Task<> UiPreferencesStore::save(const UiPreferences& preferences) {
    return m_store->setString(UiPreferences::storageKey, preferences.toJsonText());
}

} // namespace corvana
