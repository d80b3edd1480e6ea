#include "services/signaling/reconnect_backoff.h"

#include <algorithm>

namespace corvana::ReconnectBackoff {

std::chrono::milliseconds baseDelay(int lossesBefore) {
    const int exponent = std::clamp(lossesBefore, 0, 5);
    return std::min(std::chrono::milliseconds((qint64(1) << exponent) * 1000), std::chrono::milliseconds(30000));
}

qint64 jitterBound(int lossesBefore) { return std::max<qint64>(baseDelay(lossesBefore).count() / 4, 1); }

std::chrono::milliseconds delay(int lossesBefore, QRandomGenerator& random) {
    return baseDelay(lossesBefore) + std::chrono::milliseconds(random.bounded(jitterBound(lossesBefore)));
}

} // namespace corvana::ReconnectBackoff
