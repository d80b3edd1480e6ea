#pragma once

#include "models/signaling_state.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

namespace corvana {

class SignalingService;

// Republishes the signaling service's state as a plain value for screens and the tray: one
// changed() per state the service publishes.
class SignalingController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString deviceId READ deviceId NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool isError READ isError NOTIFY changed)
public:
    explicit SignalingController(SignalingService& service, QObject* parent = nullptr);
    ~SignalingController() override;

    const SignalingState& state() const { return m_state; }

    QString status() const { return signalingStatusName(m_state.status()); }
    QString deviceId() const { return m_state.deviceId().value_or(QString()); }
    QString message() const { return m_state.message(); }
    bool isError() const { return m_state.isError(); }

    // Stops following the service; the last state stays readable.
    void unsubscribe();

Q_SIGNALS:
    void changed();

private:
    SignalingState m_state;
    QMetaObject::Connection m_subscription;
};

} // namespace corvana
