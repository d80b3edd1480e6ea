#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <vector>

namespace corvana::signal {

// A session the server has seen start with a connect_request between two devices.
struct TrackedSession {
    QString sessionId;
    QString viewerId;
    QString hostId;
    bool accepted = false;
    qint64 deadlineMs = 0; // while not accepted: when the request expires
};

// The sessions between devices, so the server can tell the survivor when one side goes away and
// expire requests nobody answered. A session is identified by its ID together with its two
// devices, so a client cannot end or take over someone else's session by reusing its ID.
class SessionTracker {
public:
    // Requests one device may have open at once: a client asks for one session at a time, so
    // this only stops a device from filling the server's memory with requests.
    static constexpr int maxRequestsPerDevice = 32;

    // Starts tracking a request; false (nothing tracked) when the viewer already has
    // maxRequestsPerDevice of its own open. Repeating a tracked request renews its deadline.
    bool requested(const QString& sessionId, const QString& viewerId, const QString& hostId, qint64 deadlineMs);
    // The host accepted the viewer's request.
    void accepted(const QString& sessionId, const QString& hostId, const QString& viewerId);
    // A reject or bye between the two devices, in either direction.
    void ended(const QString& sessionId, const QString& fromId, const QString& toId);

    std::vector<TrackedSession> takeInvolving(const QString& deviceId);
    std::vector<TrackedSession> takeExpired(qint64 nowMs);
    std::vector<TrackedSession> takeAll();
    qsizetype size() const { return m_sessions.size(); }

private:
    static QString keyOf(const QString& sessionId, const QString& viewerId, const QString& hostId);
    void remove(const QString& key);

    QHash<QString, TrackedSession> m_sessions;
    QHash<QString, QSet<QString>> m_byDevice;
    QSet<QString> m_pending;
    // Sessions each device asked for as viewer.
    QHash<QString, int> m_requestedBy;
};

} // namespace corvana::signal
