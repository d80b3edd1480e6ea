#pragma once

#include "device_registry.h"
#include "models/signaling_protocol.h"
#include "rate_limiter.h"
#include "server_options.h"
#include "session_tracker.h"
#include "turn_issuer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <unordered_map>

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

    // Opens the device registry and starts listening; an error text when either fails.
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
        QString id;
        RateLimiter limiter;
        bool pingOutstanding = false;
    };

    void onNewConnection();
    void onText(Client& client, const QString& text);
    void handleRegister(Client& client, const nlohmann::json& message);
    void route(Client& client, nlohmann::json message, const std::string& type);
    void sendTo(Client& client, const nlohmann::json& message);
    void sendError(Client& client, SignalingProtocol::ErrorFields fields);
    // Removes the client; its session peers get a bye with `reason`. `graceful` lets frames
    // already queued (an error) go out before the close.
    void drop(Client& client, const QString& reason, bool graceful, quint16 closeCode);
    void endSessions(const std::vector<TrackedSession>& sessions, const QString& reason,
                     const QString& goneId = QString());
    void onHeartbeat();
    void onSweep();
    QString freshId() const;
    Client* clientById(const QString& id) const;
    qint64 nowMs() const { return m_clock.elapsed(); }

    ServerOptions m_options;
    QWebSocketServer* m_server = nullptr;
    DeviceRegistry m_registry;
    std::optional<TurnIssuer> m_turn;
    SessionTracker m_sessions;
    std::unordered_map<QWebSocket*, std::unique_ptr<Client>> m_clients;
    QHash<QString, Client*> m_byId;
    QTimer m_heartbeat;
    QTimer m_sweep;
    QElapsedTimer m_clock;
    bool m_shuttingDown = false;
};

} // namespace corvana::signal
