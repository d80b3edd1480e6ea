#pragma once

#include <QtGlobal>

#include <chrono>

namespace corvana::TurnRefreshSchedule {

// How long before expiry credentials are renewed: a tenth of their lifetime, at most a minute.
std::chrono::milliseconds lead(qint64 ttlSeconds);

// How long after a failed renewal the next one starts: a tenth of the lifetime, kept within
// 1 to 30 seconds.
std::chrono::milliseconds retryDelay(qint64 ttlSeconds);

} // namespace corvana::TurnRefreshSchedule
