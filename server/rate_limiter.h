#pragma once

#include <QtGlobal>

#include <algorithm>

namespace corvana::signal {

// Token bucket: `burst` messages at once, refilled at `perSecond`. Four doubles per connection.
class RateLimiter {
public:
    RateLimiter(double perSecond, double burst) : m_rate(perSecond), m_burst(burst), m_tokens(burst) {}

    // Takes one token at `nowMs` (a monotonic clock); false when the bucket is empty.
    bool allow(qint64 nowMs) {
        if (m_lastMs != 0) m_tokens = std::min(m_burst, m_tokens + double(nowMs - m_lastMs) * m_rate / 1000.0);
        m_lastMs = nowMs;
        if (m_tokens < 1.0) return false;
        m_tokens -= 1.0;
        return true;
    }

private:
    double m_rate;
    double m_burst;
    double m_tokens;
    qint64 m_lastMs = 0;
};

} // namespace corvana::signal
