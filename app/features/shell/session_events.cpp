/*
 * Turns changes in the signaling, session and history services into what the shell shows. Two
 * views feed one reconnecting flag, which is signalled when its value flips. The history recorder
 * feeds the announcements, with the last announced id preventing repeats. A timer also asks the
 * recorder to prune at a fixed interval.
 */
#include "session_events.h"

#include "l10n/sentences.h"
#include "models/connection_history.h"
#include "models/device_id.h"
#include "models/record_format.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "services/records/history_recorder.h"
#include "session_view.h"
#include "signaling_view.h"

namespace corvana {

namespace {
QString routeName(ConnectionRoute route) {
    switch (route) {
    case ConnectionRoute::direct: return QStringLiteral("direct");
    case ConnectionRoute::relayed: return QStringLiteral("relayed");
    case ConnectionRoute::unknown: break;
    }
    // Covers the unknown route and values outside the enumerators.
    return QStringLiteral("unknown");
}
} // namespace

SessionEvents::SessionEvents(HistoryRecorder& recorder, SignalingView& signaling, SessionView& session,
                             QObject* parent)
    : QObject(parent), m_recorder(recorder), m_signaling(signaling), m_session(session) {
    m_pruneTimer.setInterval(pruneIntervalMs);
    // The recorder handles its own failures; this only asks it to prune.
    connect(&m_pruneTimer, &QTimer::timeout, this,
            [this] { detach(m_recorder.prune(), lcRecords(), "Pruning history"); });
    m_pruneTimer.start();
    connect(&m_recorder, &HistoryRecorder::changed, this, &SessionEvents::onRecorderChanged);
    const auto update = [this] {
        const bool next = reconnecting();
        // Both views emit changed for other reasons too, so an unchanged result must not reach the
        // listeners.
        if (next == m_reconnecting) return;
        m_reconnecting = next;
        Q_EMIT reconnectingChanged();
    };
    connect(&m_signaling, &SignalingView::changed, this, update);
    connect(&m_session, &SessionView::changed, this, update);
    // Sets the starting value without a signal; later updates are compared with it.
    m_reconnecting = reconnecting();
    // An entry finished before this layer existed was never on screen: do not announce it later.
    if (m_recorder.lastEntry()) m_lastAnnounced = m_recorder.lastEntry()->id();
}

bool SessionEvents::reconnecting() const {
    // Lost signaling alone is not enough: the session must also hold an id to reconnect to.
    return m_signaling.status() == SignalingView::Status::Reconnecting && !m_session.reconnectId().isEmpty();
}

QString SessionEvents::summaryFor(const HistoryEntry& entry) {
    // A saved alias is preferred; without one the formatted peer id serves as the name.
    const QString name = entry.alias().value_or(DeviceId::format(entry.peerId()));
    return S::summary(name, RecordFormat::duration(entry.durationSeconds()), S::routeLabel(routeName(entry.route())));
}

void SessionEvents::onRecorderChanged() {
    const std::optional<HistoryEntry>& last = m_recorder.lastEntry();
    // The recorder can report a change while its last entry is still the same, or absent.
    if (!last || last->id() == m_lastAnnounced) return;
    // Stored before the signal, so a change raised by a receiver does not announce this entry
    // twice.
    m_lastAnnounced = last->id();
    Q_EMIT announce(summaryFor(*last));
}

} // namespace corvana
