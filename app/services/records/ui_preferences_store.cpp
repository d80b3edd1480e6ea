#include "services/records/ui_preferences_store.h"

#include "models/bounded_json.h"
#include "platform/storage/preferences_store.h"

#include <stdexcept>

namespace corvana {

QCoro::Task<UiPreferences> UiPreferencesStore::load() { return loadStep(m_store); }

QCoro::Task<UiPreferences> UiPreferencesStore::loadStep(std::shared_ptr<PreferencesStore> store) {
    const std::optional<QString> text = co_await store->getString(UiPreferences::storageKey);
    if (!text) co_return UiPreferences();
    const std::string raw = text->toStdString();
    if (BoundedJson::exceedsDepth(raw)) throw std::runtime_error("stored UI preferences nest too deeply");
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(raw);
    if (!json.is_object()) throw std::runtime_error("type error: stored UI preferences are not a JSON object");
    co_return UiPreferences::fromJson(json);
}

QCoro::Task<> UiPreferencesStore::save(const UiPreferences& preferences) {
    return m_store->setString(UiPreferences::storageKey, preferences.toJsonText());
}

} // namespace corvana
