#pragma once

#include "rate_limiter.h"

#include <QHash>
#include <QHostAddress>
#include <QString>

namespace corvana::signal {

// What one network address may hold and send, so a single machine cannot take every connection
// slot or the server's whole message budget by opening many connections. IPv6 addresses count
// by their /64 prefix: one subscriber usually holds a whole /64.
class AddressLimits {
public:
    // `maxConnections` 0: no per-address connection limit.
    AddressLimits(int maxConnections, double messagesPerSecond, double messageBurst)
        : m_maxConnections(maxConnections), m_rate(messagesPerSecond), m_burst(messageBurst) {}

    static QString keyOf(const QHostAddress& address);

    // Counts a new connection from `key`; false (and nothing counted) when the address holds its
    // limit already or has spent its message budget (opening a connection costs one message, so
    // reconnecting in a loop is throttled too).
    bool admit(const QString& key, qint64 nowMs);
    void release(const QString& key);
    // Takes one message from the address's budget; false when it is spent.
    bool allowMessage(const QString& key, qint64 nowMs);
    // Forgets addresses without connections whose budget has refilled, so state stays bounded by
    // the connections held plus those of the last few seconds.
    void prune(qint64 nowMs);

    qsizetype addresses() const { return m_addresses.size(); }

private:
    struct Entry {
        int connections = 0;
        RateLimiter limiter;
        qint64 lastUsedMs = 0;
    };

    int m_maxConnections;
    double m_rate;
    double m_burst;
    QHash<QString, Entry> m_addresses;
};

} // namespace corvana::signal
