#pragma once

#include "rate_limiter.h"

#include <QHash>
#include <QString>

namespace corvana::signal {

// A token bucket per network address that outlives its connections (reconnecting does not
// refill it). Addresses whose bucket is full again are forgotten by prune().
class AddressBudget {
public:
    AddressBudget(double perSecond, double burst) : m_rate(perSecond), m_burst(burst) {}

    bool allow(const QString& addressKey, qint64 nowMs) {
        auto it = m_entries.find(addressKey);
        if (it == m_entries.end()) it = m_entries.insert(addressKey, Entry{RateLimiter(m_rate, m_burst), nowMs});
        it->lastMs = nowMs;
        return it->limiter.allow(nowMs);
    }

    void prune(qint64 nowMs) {
        const qint64 refillMs = qint64(m_burst / m_rate * 1000.0) + 1;
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            it = nowMs - it->lastMs > refillMs ? m_entries.erase(it) : std::next(it);
        }
    }

private:
    struct Entry {
        RateLimiter limiter;
        qint64 lastMs;
    };
    double m_rate;
    double m_burst;
    QHash<QString, Entry> m_entries;
};

} // namespace corvana::signal
