#pragma once

#include "models/app_settings.h"
#include "models/signaling_state.h"
#include "models/turn_credentials.h"
#include "platform/async/alive_guard.h"
#include "platform/async/completion.h"

#include <QAbstractSocket>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace corvana {

class AppStorage;
class DeviceKeyStore;

// Keeps this installation registered with the signaling server over one WebSocket: obtains and
// stores the device ID, publishes the connection state, hands every session message to its
// listeners, sends theirs, reconnects with back-off after any loss and keeps TURN credentials
// fresh. All work runs on the event loop; a generation counter makes late sockets, replies and
// timers of an earlier connection harmless.
class SignalingService : public QObject {
    Q_OBJECT
public:
    // Bounds and intervals of the connection. Tests shorten them; the product uses the defaults.
    struct Timing {
        std::chrono::milliseconds storageLimit{8000};
        std::chrono::milliseconds openLimit{8000};
        std::chrono::milliseconds pingInterval{20000};
        std::chrono::milliseconds registrationLimit{10000};
        std::chrono::milliseconds renewalLimit{10000};
    };
    // Delay before the reconnection that follows a loss, given the losses counted before it.
    using ReconnectDelay = std::function<std::chrono::milliseconds(int lossesBefore)>;
    using SettingsSource = std::function<AppSettings()>;

    static constexpr const char* deviceIdPattern = "^[1-9]\\d{8}$";

    // `keys` may be null: the client then registers without proving ownership of its ID. The key
    // goes only to a wss server or to plain ws on this machine.
    SignalingService(AppStorage& storage, std::shared_ptr<DeviceKeyStore> keys, SettingsSource settings,
                     QObject* parent = nullptr);
    ~SignalingService() override;

    void setTiming(Timing timing) { m_timing = timing; }
    void setReconnectDelay(ReconnectDelay delay) { m_reconnectDelay = std::move(delay); }

    const SignalingState& state() const { return m_state; }

    QCoro::Task<> connect();
    QCoro::Task<> disconnect();
    bool send(const nlohmann::json& message);
    void dispose();

    std::optional<TurnCredentials> turnCredentials() const;
    QCoro::Task<std::optional<TurnCredentials>> freshTurnCredentials();
    QCoro::Task<std::optional<TurnCredentials>> refreshTurnCredentials();

Q_SIGNALS:
    // Once per replacement of the state.
    void changed();
    // Every server message that is not registration traffic, while connected.
    void message(const nlohmann::json& message);
    // The message stream ended (after dispose()).
    void messagesClosed();

private:
    enum class OpenOutcome { open, timedOut, tls, upgradeRefused, unreachable };

    std::optional<quint64> beginConnect();
    void takeStoredId(bool readFailed, const std::optional<QString>& stored);
    bool needsDeviceKey() const;
    QCoro::Task<> openConnection(quint64 generation);
    QWebSocket* startOpening(Completion<OpenOutcome> opened);
    void finishOpening(QWebSocket* socket, quint64 generation, OpenOutcome outcome);
    void reportIdNotSaved();
    void stop();
    Completion<std::optional<TurnCredentials>> startRenewal();
    void adoptSocket(QWebSocket* socket, quint64 generation);
    void handleFrame(quint64 generation, const QString& frame);
    void handleRegistered(quint64 generation, const nlohmann::json& message);
    void handleLoss(quint64 generation, const QString& problem);
    void releaseSocket();
    QCoro::Task<> persistDeviceId(quint64 generation, QString serverUrl, QString id);
    bool sendFrame(const nlohmann::json& message);
    void onPingDue(quint64 generation);

    void scheduleTurnRefresh();
    void renewInBackground();
    void failRenewal(const QString& problem, bool retry);

    bool isStale(quint64 generation) const { return m_disposed || !m_wanted || generation != m_generation; }
    void publish(SignalingState next);
    void arm(QTimer& timer, std::chrono::milliseconds delay, std::function<void()> fire);
    static QString openFailureMessage(OpenOutcome outcome);

    AppStorage& m_storage;
    std::shared_ptr<DeviceKeyStore> m_keys;
    SettingsSource m_settings;
    Timing m_timing;
    QRandomGenerator m_random;
    ReconnectDelay m_reconnectDelay;

    SignalingState m_state = SignalingState::initial();
    QString m_serverUrl;
    std::optional<QString> m_deviceId;
    std::optional<QString> m_deviceKey;
    std::optional<TurnCredentials> m_turn;
    QWebSocket* m_socket = nullptr;
    bool m_pingOutstanding = false;

    quint64 m_generation = 0;
    int m_attempts = 0;
    bool m_wanted = false;
    bool m_disposed = false;
    int m_pendingRenewals = 0;
    std::optional<Completion<std::optional<TurnCredentials>>> m_renewal;

    QTimer m_reconnectTimer;
    QTimer m_registrationTimer;
    QTimer m_turnRefreshTimer;
    QTimer m_renewalTimeoutTimer;
    QTimer m_pingTimer;
    AliveGuard m_alive;
};

} // namespace corvana
