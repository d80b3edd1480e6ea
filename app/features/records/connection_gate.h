#pragma once

#include "models/session_state.h"
#include "models/signaling_state.h"

#include <QMetaObject>
#include <QObject>

namespace corvana {

class SessionController;
class SignalingController;

// Whether "Connect" and "Connect again" may start a session now: only while this device is
// registered with the signaling server and no session is in progress.
class ConnectionGate : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY changed)
public:
    explicit ConnectionGate(QObject* parent = nullptr) : QObject(parent) {}
    ~ConnectionGate() override;

    static bool allows(SignalingStatus signaling, SessionPhase phase) {
        return signaling == SignalingStatus::connected && phase == SessionPhase::idle;
    }

    bool available() const { return m_available; }

    void update(SignalingStatus signaling, SessionPhase phase);
    // Follows both mirrors from now on; they must outlive this gate or be unfollowed first.
    void follow(SignalingController& signaling, SessionController& session);

Q_SIGNALS:
    void changed();

private:
    bool m_available = false;
    QMetaObject::Connection m_signaling;
    QMetaObject::Connection m_session;
};

} // namespace corvana
