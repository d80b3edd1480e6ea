#include "services/signaling/turn_refresh_schedule.h"

#include <algorithm>

namespace corvana::TurnRefreshSchedule {

std::chrono::milliseconds lead(qint64 ttlSeconds) {
    return std::chrono::milliseconds(std::min<qint64>(ttlSeconds * 100, 60000));
}

std::chrono::milliseconds retryDelay(qint64 ttlSeconds) {
    return std::chrono::milliseconds(std::clamp<qint64>(ttlSeconds * 100, 1000, 30000));
}

} // namespace corvana::TurnRefreshSchedule
