#pragma once

#include "models/app_settings.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace corvana {

// Where settings and the per-server device ID are read and written.
class AppStorage {
public:
    virtual ~AppStorage() = default;

    virtual QCoro::Task<AppSettings> loadSettings() = 0;
    virtual QCoro::Task<std::optional<QString>> loadDeviceId(QString serverUrl) = 0;
    virtual QCoro::Task<> saveDeviceId(QString serverUrl, QString deviceId) = 0;
};

} // namespace corvana
