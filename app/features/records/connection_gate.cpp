#include "connection_gate.h"

#include "services/session/session_controller.h"
#include "services/signaling/signaling_controller.h"

namespace corvana {

ConnectionGate::~ConnectionGate() {
    QObject::disconnect(m_signaling);
    QObject::disconnect(m_session);
}

void ConnectionGate::update(SignalingStatus signaling, SessionPhase phase) {
    const bool next = allows(signaling, phase);
    if (next == m_available) return;
    m_available = next;
    Q_EMIT changed();
}

void ConnectionGate::follow(SignalingController& signaling, SessionController& session) {
    QObject::disconnect(m_signaling);
    QObject::disconnect(m_session);
    auto refresh = [this, &signaling, &session] { update(signaling.state().status(), session.state().phase); };
    m_signaling = connect(&signaling, &SignalingController::changed, this, refresh);
    m_session = connect(&session, &SessionController::changed, this, refresh);
    refresh();
}

} // namespace corvana
