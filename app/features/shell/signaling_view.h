#pragma once

#include <QObject>
#include <QString>

namespace corvana {

class SignalingController;
class SignalingService;

// The signaling connection as screens see it (singleton "Signaling"), with one invokable per
// user action.
class SignalingView : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString statusName READ statusName NOTIFY changed)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY changed)
    Q_PROPERTY(bool online READ online NOTIFY changed)
    Q_PROPERTY(QString deviceId READ deviceId NOTIFY changed)
    Q_PROPERTY(bool hasDeviceId READ hasDeviceId NOTIFY changed)
    Q_PROPERTY(QString deviceIdText READ deviceIdText NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool isError READ isError NOTIFY changed)
public:
    enum class Status { Disconnected, Connecting, Registering, Connected, Reconnecting };
    Q_ENUM(Status)

    SignalingView(SignalingController& state, SignalingService& service, QObject* parent = nullptr);

    Status status() const;
    QString statusName() const;
    QString statusLabel() const;
    bool online() const { return status() == Status::Connected; }
    QString deviceId() const;
    bool hasDeviceId() const { return !deviceId().isEmpty(); }
    // The ID in groups of three, or "— — —" before the server has assigned one.
    QString deviceIdText() const;
    QString message() const;
    bool isError() const;

    // "Retry now": connect again at once.
    Q_INVOKABLE void retry();
    // Stop connecting (the reconnecting overlay's "Cancel").
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void changed();

private:
    SignalingController& m_state;
    SignalingService& m_service;
};

} // namespace corvana
