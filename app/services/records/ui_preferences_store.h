#pragma once

#include "models/ui_preferences.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace corvana {

class PreferencesStore;

// Reads and writes the UI preferences as one JSON text under "corvana.ui.v1".
class UiPreferencesStore {
public:
    explicit UiPreferencesStore(std::shared_ptr<PreferencesStore> store) : m_store(std::move(store)) {}

    // The defaults when nothing is stored. Fails on malformed JSON, a value that is not a JSON
    // object, or another settings version.
    QCoro::Task<UiPreferences> load();
    QCoro::Task<> save(const UiPreferences& preferences);

private:
    static QCoro::Task<UiPreferences> loadStep(std::shared_ptr<PreferencesStore> store);

    std::shared_ptr<PreferencesStore> m_store;
};

} // namespace corvana
