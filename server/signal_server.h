#pragma once

#include "address_budget.h"
#include "address_limits.h"
#include "device_registry.h"
#include "models/signaling_protocol.h"
#include "rate_limiter.h"
#include "server_options.h"
#include "session_tracker.h"
#include "turn_issuer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QAbstractSocket>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <deque>
#include <unordered_map>
#include <vector>

class QAbstractSocket;
class QWebSocket;
class QWebSocketServer;

namespace corvana::signal {

// The signaling server: registers devices, routes session messages between them with the
// sender's real ID, adds TURN credentials, tracks sessions to tell a survivor why its peer went
// away, and drops connections that stop answering pings, flood it or send oversized frames.
// Single-threaded on the Qt event loop.
class SignalServer : public QObject {
    Q_OBJECT
public:
    explicit SignalServer(ServerOptions options, QObject* parent = nullptr);
    ~SignalServer() override;

    // Opens (or migrates) the device ID database and starts listening; an error text when either
    // fails.
    std::optional<QString> start();
    // The URL clients use, with the port actually bound.
    QString url() const;

    // Tells everyone in a session that the server is going away, closes every connection and
    // emits stopped() once they are gone (or after a short grace period).
    void shutdown();

Q_SIGNALS:
    void stopped();

private:
    struct Client {
        QWebSocket* socket = nullptr;
        // The TCP socket under `socket`, watched for reads.
        QPointer<QAbstractSocket> transport;
        QString id;
        QString addressKey;
        RateLimiter limiter;
        quint64 serial = 0;
        // The payload of the server's ping still unanswered; 0 when none is.
        quint64 pingNonce = 0;
        // Connection requests delivered to this device that it has not answered yet: its
        // accept or reject to them is not counted against its own rate limit, so a flood of
        // requests cannot get it dropped for answering them.
        int replyCredits = 0;
        // Dropped; the object lives on until the event loop is back, for callers still holding it.
        bool gone = false;
    };
    struct RegisterDeadline {
        quint64 serial;
        QWebSocket* socket;
        qint64 atMs;
    };

    void onNewConnection();
    void onText(Client& client, const QString& text);
    void handleRegister(Client& client, const nlohmann::json& message);
    void route(Client& client, nlohmann::json message, const std::string& type);
    // Every write to a client goes through here: a client that lets more than the backlog limit
    // pile up unread is dropped as too slow. False when the client is gone.
    bool send(Client& client, const nlohmann::json& message);
    // Only a valid session ID and target ID are echoed back.
    void sendError(Client& client, SignalingProtocol::ErrorFields fields);
    void refuseRateLimited(Client& client);
    bool overBacklog(Client& client);
    // Removes the client; its session peers get a bye with `reason`. `graceful` lets frames
    // already queued (an error) go out before the close.
    void drop(Client& client, const QString& reason, bool graceful, quint16 closeCode);
    void endSessions(const std::vector<TrackedSession>& sessions, const QString& reason,
                     const QString& goneId = QString());
    void onHeartbeat();
    void onSweep();
    void expireBindings();
    QString freshId() const;
    Client* clientById(const QString& id) const;
    QAbstractSocket* transportOf(QWebSocket* socket) const;
    qint64 nowMs() const { return m_clock.elapsed(); }

    ServerOptions m_options;
    QWebSocketServer* m_server = nullptr;
    DeviceRegistry m_registry;
    std::optional<TurnIssuer> m_turn;
    SessionTracker m_sessions;
    AddressLimits m_addresses;
    // New bindings (and IDs recorded as issued) per address: each is a row on disk.
    AddressBudget m_bindingBudget;
    std::unordered_map<QWebSocket*, std::unique_ptr<Client>> m_clients;
    std::vector<std::unique_ptr<Client>> m_gone;
    std::deque<RegisterDeadline> m_registerDeadlines;
    quint64 m_nextSerial = 1;
    QHash<QString, Client*> m_byId;
    QTimer m_heartbeat;
    QTimer m_sweep;
    QTimer m_expiry;
    QElapsedTimer m_clock;
    bool m_shuttingDown = false;
};

} // namespace corvana::signal
