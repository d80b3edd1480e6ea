#include "services/records/ui_event_log.h"

#include "models/session_state.h"
#include "models/signaling_state.h"

#include <QRegularExpression>

namespace corvana {

void UiEventLog::setLevel(const QString& level) {
    if (level == m_level) return;
    m_level = level;
    Q_EMIT changed();
}

void UiEventLog::record(const QString& name, bool error, bool warning) {
    static const QRegularExpression pattern(QStringLiteral("^(signaling|session|page)\\.[a-zA-Z]+$"));
    if (!pattern.match(name).hasMatch()) return;
    if (m_level == QStringLiteral("error") && !error) return;
    if (m_level == QStringLiteral("warning") && !error && !warning) return;
    m_events.append(name);
    while (m_events.size() > capacity) m_events.removeFirst();
    Q_EMIT changed();
}

void UiEventLog::recordSignaling(const SignalingState& state) {
    record(QStringLiteral("signaling.") + signalingStatusName(state.status()), state.isError(),
           state.status() != SignalingStatus::connected);
}

void UiEventLog::recordSession(const SessionState& state) {
    record(QStringLiteral("session.") + sessionPhaseName(state.phase), state.isError);
}

void UiEventLog::recordPage(const QString& destination) { record(QStringLiteral("page.") + destination); }

} // namespace corvana
