#include "address_limits.h"

namespace corvana::signal {

QString AddressLimits::keyOf(const QHostAddress& address) {
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) return QHostAddress(v4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return address.toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i) bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

bool AddressLimits::admit(const QString& key, qint64 nowMs) {
    auto it = m_addresses.find(key);
    if (it == m_addresses.end()) it = m_addresses.insert(key, Entry{0, RateLimiter(m_rate, m_burst), nowMs});
    it->lastUsedMs = nowMs;
    if ((m_maxConnections > 0 && it->connections >= m_maxConnections) || !it->limiter.allow(nowMs)) return false;
    ++it->connections;
    return true;
}

void AddressLimits::release(const QString& key) {
    const auto it = m_addresses.find(key);
    if (it != m_addresses.end() && it->connections > 0) --it->connections;
}

bool AddressLimits::allowMessage(const QString& key, qint64 nowMs) {
    const auto it = m_addresses.find(key);
    if (it == m_addresses.end()) return true;
    it->lastUsedMs = nowMs;
    return it->limiter.allow(nowMs);
}

void AddressLimits::prune(qint64 nowMs) {
    // After this long without a message the bucket is full again: nothing is lost by forgetting it.
    const qint64 refillMs = qint64(m_burst / m_rate * 1000.0) + 1;
    for (auto it = m_addresses.begin(); it != m_addresses.end();) {
        if (it->connections == 0 && nowMs - it->lastUsedMs > refillMs) {
            it = m_addresses.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace corvana::signal
