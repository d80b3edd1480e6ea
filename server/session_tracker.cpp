/*
 * Holds each session once, under a key made of its ID and both devices, and keeps three indexes
 * beside it: keys by device, keys still unanswered, and a count per viewer. A request enters all
 * of them, an accept takes it only out of the unanswered set, and remove() undoes the rest. The
 * take functions return copies of what they stop tracking, so a caller can still notify the
 * devices.
 */
#include "session_tracker.h"

namespace corvana::signal {

QString SessionTracker::keyOf(const QString& sessionId, const QString& viewerId, const QString& hostId) {
    return sessionId + u'|' + viewerId + u'|' + hostId;
}

bool SessionTracker::requested(const QString& sessionId, const QString& viewerId, const QString& hostId,
                               qint64 deadlineMs) {
    const QString key = keyOf(sessionId, viewerId, hostId);
    if (!m_sessions.contains(key)) {
        // A repeated request skips this, so it uses up no further slot; with 32 open, a 33rd key
        // is refused before anything is stored.
        int& count = m_requestedBy[viewerId];
        if (count >= maxRequestsPerDevice) return false;
        ++count;
    }
    m_sessions.insert(key, TrackedSession{sessionId, viewerId, hostId, false, deadlineMs});
    m_byDevice[viewerId].insert(key);
    m_byDevice[hostId].insert(key);
    m_pending.insert(key);
    return true;
}

void SessionTracker::accepted(const QString& sessionId, const QString& hostId, const QString& viewerId) {
    const QString key = keyOf(sessionId, viewerId, hostId);
    const auto it = m_sessions.find(key);
    if (it == m_sessions.end()) return;
    // The viewer's count stays as it is: an accepted session fills a slot until it is removed.
    it->accepted = true;
    m_pending.remove(key);
}

// Either side may end a session, so both role orders are tried; an untracked key is ignored.
void SessionTracker::ended(const QString& sessionId, const QString& fromId, const QString& toId) {
    remove(keyOf(sessionId, fromId, toId));
    remove(keyOf(sessionId, toId, fromId));
}

void SessionTracker::remove(const QString& key) {
    const auto it = m_sessions.find(key);
    if (it == m_sessions.end()) return;
    for (const QString& device : {it->viewerId, it->hostId}) {
        auto index = m_byDevice.find(device);
        if (index == m_byDevice.end()) continue;
        index->remove(key);
        if (index->isEmpty()) m_byDevice.erase(index);
    }
    m_pending.remove(key);
    if (auto count = m_requestedBy.find(it->viewerId); count != m_requestedBy.end() && --*count <= 0) {
        m_requestedBy.erase(count);
    }
    // Erased last, because the steps above still read the devices through the iterator.
    m_sessions.erase(it);
}

std::vector<TrackedSession> SessionTracker::takeInvolving(const QString& deviceId) {
    std::vector<TrackedSession> taken;
    // A copy, since remove() changes the device's set during the loop.
    const QSet<QString> keys = m_byDevice.value(deviceId);
    for (const QString& key : keys) {
        taken.push_back(m_sessions.value(key));
        remove(key);
    }
    return taken;
}

std::vector<TrackedSession> SessionTracker::takeExpired(qint64 nowMs) {
    std::vector<TrackedSession> taken;
    const QSet<QString> pending = m_pending;
    for (const QString& key : pending) {
        const TrackedSession session = m_sessions.value(key);
        // A deadline equal to nowMs has expired: 5000 is taken at 5000, not at 4999.
        if (session.deadlineMs > nowMs) continue;
        taken.push_back(session);
        remove(key);
    }
    return taken;
}

std::vector<TrackedSession> SessionTracker::takeAll() {
    std::vector<TrackedSession> taken;
    taken.reserve(m_sessions.size());
    for (const TrackedSession& session : std::as_const(m_sessions)) taken.push_back(session);
    m_sessions.clear();
    m_byDevice.clear();
    m_pending.clear();
    m_requestedBy.clear();
    return taken;
}

} // namespace corvana::signal
