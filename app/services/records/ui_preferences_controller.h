#pragma once

#include "models/async_value.h"
#include "models/ui_preferences.h"
#include "platform/async/alive_guard.h"
#include "platform/async/serial_queue.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>

namespace corvana {

class UiPreferencesStore;

// Holds the UI preferences at run time: loads them once, then applies edits one after another.
class UiPreferencesController : public QObject {
    Q_OBJECT
public:
    UiPreferencesController(UiPreferencesStore& store, QObject* parent = nullptr);

    const AsyncValue<UiPreferences>& state() const { return m_state; }

    // Applies `transform` to the current value (the defaults when there is none), saves the
    // result and then publishes it. Edits run in call order; a failed save fails this call and
    // leaves the state as it was.
    QCoro::Task<> editPreferences(std::function<UiPreferences(const UiPreferences&)> transform);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> load();
    QCoro::Task<> editStep(std::function<UiPreferences(const UiPreferences&)> transform);
    void replace(AsyncValue<UiPreferences> next);

    UiPreferencesStore& m_store;
    AsyncValue<UiPreferences> m_state = AsyncValue<UiPreferences>::loading();
    SerialQueue m_edits;
    AliveGuard m_alive;
};

} // namespace corvana
