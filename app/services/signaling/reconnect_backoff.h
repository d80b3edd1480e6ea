#pragma once

#include <QRandomGenerator>

#include <chrono>

namespace corvana::ReconnectBackoff {

// Delay before reconnecting after a loss, given the consecutive losses n counted before it:
// base = min(2^min(n, 5) s, 30 s), so 1, 2, 4, 8, 16, then 30 seconds.
std::chrono::milliseconds baseDelay(int lossesBefore);

// Jitter is a whole number of milliseconds in [0, bound): bound = max(base / 4, 1).
qint64 jitterBound(int lossesBefore);

// base + jitter drawn from `random` (an ordinary, non-cryptographic source).
std::chrono::milliseconds delay(int lossesBefore, QRandomGenerator& random);

} // namespace corvana::ReconnectBackoff
