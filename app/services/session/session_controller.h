#pragma once

#include "models/session_state.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

namespace corvana {

class SessionService;

// Republishes the session state as a plain value for screens, the tray and the history: one
// changed() per state the service publishes.
class SessionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString role READ role NOTIFY changed)
    Q_PROPERTY(QString peerId READ peerId NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool isError READ isError NOTIFY changed)
    Q_PROPERTY(bool controlAllowed READ controlAllowed NOTIFY changed)
    Q_PROPERTY(bool controlSupported READ controlSupported NOTIFY changed)
    Q_PROPERTY(QString controlMessage READ controlMessage NOTIFY changed)
public:
    explicit SessionController(SessionService& service, QObject* parent = nullptr);
    ~SessionController() override;

    const SessionState& state() const { return m_state; }

    QString phase() const { return sessionPhaseName(m_state.phase); }
    QString role() const { return m_state.role ? sessionRoleName(*m_state.role) : QString(); }
    QString peerId() const { return m_state.peerId.value_or(QString()); }
    QString message() const { return m_state.message; }
    bool isError() const { return m_state.isError; }
    bool controlAllowed() const { return m_state.controlAllowed; }
    bool controlSupported() const { return m_state.controlSupported; }
    QString controlMessage() const { return m_state.controlMessage; }

    void unsubscribe();

Q_SIGNALS:
    void changed();

private:
    SessionState m_state;
    QMetaObject::Connection m_subscription;
};

} // namespace corvana
