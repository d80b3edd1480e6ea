#pragma once

#include "models/app_settings.h"
#include "models/async_value.h"
#include "platform/async/alive_guard.h"

#include <QObject>
#include <qcoro/qcorotask.h>

namespace corvana {

class AppStorage;

// Holds the settings as an asynchronously loaded value. The first build awaits
// AppStorage::loadSettings; nothing changes the value afterwards.
class SettingsController : public QObject {
    Q_OBJECT
public:
    explicit SettingsController(AppStorage& storage, QObject* parent = nullptr);

    const AsyncValue<AppSettings>& state() const { return m_state; }

Q_SIGNALS:
    // Emitted on each replacement of the state, with the state it replaced.
    void changed(const corvana::AsyncValue<corvana::AppSettings>& previous);

private:
    QCoro::Task<> load(AppStorage& storage);
    void replace(AsyncValue<AppSettings> next);

    AsyncValue<AppSettings> m_state = AsyncValue<AppSettings>::loading();
    AliveGuard m_alive;
};

// Whether a new settings value must (re)start the signaling connection: only when it is
// available and its server URL differs from the last available one.
bool settingsRequireSignalingStart(const AsyncValue<AppSettings>& previous, const AsyncValue<AppSettings>& next);

} // namespace corvana
