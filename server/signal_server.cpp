#include "signal_server.h"

#include "server_log.h"

#include "models/bounded_json.h"
#include "models/device_id.h"
#include "models/signaling_protocol.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QWebSocket>
#include <QWebSocketServer>


namespace corvana::signal {

namespace Protocol = SignalingProtocol;

namespace {

// A receiver whose unsent data passes this is not keeping up; it is dropped rather than
// letting the server's memory grow without bound.
constexpr qint64 kSlowPeerBytes = 8 * 1024 * 1024;
constexpr int kShutdownGraceMs = 2000;
constexpr int kCloseGraceMs = 5000;

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

std::optional<QSslKey> readKey(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray pem = file.readAll();
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull()) return key;
    }
    return std::nullopt;
}

} // namespace

SignalServer::SignalServer(ServerOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    m_clock.start();
    if (m_options.turnEnabled()) {
        m_turn.emplace(m_options.turnUrls, m_options.turnSecret, m_options.turnTtlSeconds);
    }
    // The secret lives on only inside the issuer.
    m_options.turnSecret.fill('\0');
    m_options.turnSecret.clear();
}

SignalServer::~SignalServer() {
    for (auto& entry : m_clients) QObject::disconnect(entry.first, nullptr, this, nullptr);
    for (auto& entry : m_clients) entry.first->abort();
}

std::optional<QString> SignalServer::start() {
    if (auto error = m_registry.open(m_options.dataFile)) return error;

    m_server = new QWebSocketServer(QStringLiteral("corvana-signal"),
                                    m_options.secure() ? QWebSocketServer::SecureMode
                                                       : QWebSocketServer::NonSecureMode,
                                    this);
    if (m_options.secure()) {
        QFile certFile(m_options.certificateFile);
        if (!certFile.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read the certificate file");
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
        const std::optional<QSslKey> key = readKey(m_options.keyFile);
        if (chain.isEmpty()) return QStringLiteral("the certificate file holds no PEM certificate");
        if (!key) return QStringLiteral("the key file holds no readable PEM private key");
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificateChain(chain);
        ssl.setPrivateKey(*key);
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server->setSslConfiguration(ssl);
    }
    if (!m_server->listen(QHostAddress(m_options.listenAddress), m_options.port)) {
        return QStringLiteral("cannot listen on %1:%2: %3")
            .arg(m_options.listenAddress)
            .arg(m_options.port)
            .arg(m_server->errorString());
    }
    QObject::connect(m_server, &QWebSocketServer::newConnection, this, &SignalServer::onNewConnection);

    m_heartbeat.setInterval(std::chrono::milliseconds(qint64(m_options.heartbeatSeconds * 1000)));
    QObject::connect(&m_heartbeat, &QTimer::timeout, this, &SignalServer::onHeartbeat);
    m_heartbeat.start();
    m_sweep.setInterval(std::chrono::milliseconds(
        std::clamp<qint64>(qint64(m_options.requestTimeoutSeconds * 1000) / 4, 50, 1000)));
    QObject::connect(&m_sweep, &QTimer::timeout, this, &SignalServer::onSweep);
    m_sweep.start();
    return std::nullopt;
}

QString SignalServer::url() const {
    QString host = m_options.listenAddress;
    if (QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol) host = u'[' + host + u']';
    return QStringLiteral("%1://%2:%3")
        .arg(m_options.secure() ? QStringLiteral("wss") : QStringLiteral("ws"), host)
        .arg(m_server ? m_server->serverPort() : m_options.port);
}

void SignalServer::onNewConnection() {
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        if (m_shuttingDown || qsizetype(m_clients.size()) >= m_options.maxConnections) {
            // 1013 "Try Again Later" (RFC 6455 registry); Qt 6.4 has no name for it.
            socket->close(static_cast<QWebSocketProtocol::CloseCode>(1013));
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(kCloseGraceMs, socket, &QObject::deleteLater);
            continue;
        }
        socket->setParent(this);
        socket->setMaxAllowedIncomingFrameSize(Protocol::maxFrameBytes);
        socket->setMaxAllowedIncomingMessageSize(Protocol::maxFrameBytes);
        auto owned = std::make_unique<Client>(
            Client{socket, QString(), RateLimiter(m_options.rateLimitPerSecond, m_options.rateLimitBurst), false});
        Client* client = owned.get();
        m_clients.emplace(socket, std::move(owned));
        QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                         [this, client](const QString& frame) { onText(*client, frame); });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this, client](const QByteArray&) {
            if (!client->limiter.allow(nowMs())) {
                sendError(*client, {text(Protocol::errorRateLimited), std::nullopt,
                                    QStringLiteral("Too many messages."), std::nullopt, std::nullopt});
                drop(*client, text(Protocol::byeRateLimited), true, QWebSocketProtocol::CloseCodePolicyViolated);
                return;
            }
            sendError(*client, {text(Protocol::errorInvalidMessage), std::nullopt,
                                QStringLiteral("Binary frames are not used."), std::nullopt, std::nullopt});
        });
        QObject::connect(socket, &QWebSocket::pong, this,
                         [client](quint64, const QByteArray&) { client->pingOutstanding = false; });
        QObject::connect(socket, &QWebSocket::disconnected, this, [this, client] {
            drop(*client, text(Protocol::byePeerDisconnected), false, QWebSocketProtocol::CloseCodeNormal);
        });
    }
}

void SignalServer::onText(Client& client, const QString& frame) {
    if (m_shuttingDown) return;
    if (!client.limiter.allow(nowMs())) {
        qCWarning(lcServer) << "a connection exceeded the message rate limit and was closed";
        sendError(client, {text(Protocol::errorRateLimited), std::nullopt, QStringLiteral("Too many messages."),
                           std::nullopt, std::nullopt});
        drop(client, text(Protocol::byeRateLimited), true, QWebSocketProtocol::CloseCodePolicyViolated);
        return;
    }
    Protocol::Frame decoded = Protocol::decodeFrame(frame);
    if (std::holds_alternative<Protocol::TooLarge>(decoded)) {
        drop(client, text(Protocol::byePeerDisconnected), false, QWebSocketProtocol::CloseCodeTooMuchData);
        return;
    }
    if (std::holds_alternative<Protocol::Unreadable>(decoded)) {
        sendError(client, {text(Protocol::errorInvalidMessage), std::nullopt,
                           QStringLiteral("The message is not a JSON object with a text type, nested at most %1 levels.")
                               .arg(BoundedJson::maxDepth),
                           std::nullopt,
                           std::nullopt});
        return;
    }
    nlohmann::json message = std::move(std::get<nlohmann::json>(decoded));
    const std::string type = message["type"].get<std::string>();
    if (type == Protocol::typeRegister) {
        handleRegister(client, message);
    } else if (Protocol::isSessionMessageType(type)) {
        route(client, std::move(message), type);
    }
    // Any other type is ignored, as the protocol asks of every receiver.
}

void SignalServer::handleRegister(Client& client, const nlohmann::json& message) {
    const auto invalidId = [&] {
        sendError(client, {text(Protocol::errorInvalidId), text(Protocol::typeRegister),
                           QStringLiteral("That device ID is not available."), std::nullopt, std::nullopt});
    };
    std::optional<QString> requested;
    if (const auto it = message.find("id"); it != message.end() && !it->is_null()) {
        requested = Protocol::textMember(message, "id");
        if (!requested || !DeviceId::matchesPattern(*requested)) return invalidId();
    }
    std::optional<QString> keyHash;
    if (const auto it = message.find("deviceKey"); it != message.end() && !it->is_null()) {
        const auto key = Protocol::textMember(message, "deviceKey");
        if (!key || !Protocol::isValidDeviceKey(*key)) {
            sendError(client, {text(Protocol::errorInvalidDeviceKey), text(Protocol::typeRegister),
                               QStringLiteral("The device key must be 64 lower-case hexadecimal characters."),
                               std::nullopt, std::nullopt});
            return;
        }
        keyHash = Protocol::deviceKeyHash(*key);
    }

    if (!client.id.isEmpty()) {
        // Renewal of TURN credentials on a registered connection.
        if (requested && *requested != client.id) return invalidId();
        sendTo(client, Protocol::registeredMessage(client.id, m_turn ? std::optional(m_turn->credentialsFor(
                                                                           client.id, QDateTime::currentSecsSinceEpoch()))
                                                                     : std::nullopt));
        return;
    }

    QString id;
    if (requested) {
        const std::optional<QString> owner = m_registry.keyHashFor(*requested);
        const bool keyMatches = owner && keyHash && *owner == *keyHash;
        if (owner && !keyMatches) return invalidId();
        if (Client* holder = clientById(*requested)) {
            // Only the owner's key may take an ID over from a connection that still holds it
            // (typically its own half-dead earlier connection).
            if (!keyMatches) return invalidId();
            drop(*holder, text(Protocol::byePeerDisconnected), false, QWebSocketProtocol::CloseCodeNormal);
        }
        id = *requested;
        if (!owner && keyHash && !m_registry.bind(id, *keyHash)) {
            qCWarning(lcServer) << "the device ID file could not be written";
        }
    } else {
        id = freshId();
        if (keyHash && !m_registry.bind(id, *keyHash)) {
            qCWarning(lcServer) << "the device ID file could not be written";
        }
    }
    client.id = id;
    m_byId.insert(id, &client);
    sendTo(client, Protocol::registeredMessage(
                       id, m_turn ? std::optional(m_turn->credentialsFor(id, QDateTime::currentSecsSinceEpoch()))
                                  : std::nullopt));
}

QString SignalServer::freshId() const {
    for (;;) {
        const QString id = QString::number(QRandomGenerator::system()->bounded(100000000, 1000000000));
        if (!m_byId.contains(id) && !m_registry.isBound(id)) return id;
    }
}

SignalServer::Client* SignalServer::clientById(const QString& id) const { return m_byId.value(id, nullptr); }

void SignalServer::route(Client& client, nlohmann::json message, const std::string& type) {
    const QString requestType = QString::fromStdString(type);
    const std::optional<QString> sessionId = Protocol::textMember(message, "sessionId");
    const std::optional<QString> targetId = Protocol::textMember(message, "targetId");
    if (client.id.isEmpty()) {
        sendError(client, {text(Protocol::errorNotRegistered), requestType,
                           QStringLiteral("Register this device before sending session messages."), sessionId,
                           targetId});
        return;
    }
    if (!targetId || !DeviceId::matchesPattern(*targetId)) {
        sendError(client, {text(Protocol::errorInvalidTarget), requestType,
                           QStringLiteral("The message has no valid target device ID."), sessionId, std::nullopt});
        return;
    }
    Client* target = clientById(*targetId);
    if (!target) {
        sendError(client, {text(Protocol::errorTargetOffline), requestType,
                           QStringLiteral("The device %1 is not online.").arg(DeviceId::format(*targetId)),
                           sessionId, targetId});
        return;
    }

    // Only the server speaks for the sender's identity and hands out relay credentials.
    message["fromId"] = client.id.toStdString();
    message.erase("turn");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (type == Protocol::typeConnectRequest) {
        if (sessionId) {
            m_sessions.requested(*sessionId, client.id, target->id,
                                 nowMs() + qint64(m_options.requestTimeoutSeconds * 1000));
        }
        if (m_turn) message["turn"] = m_turn->credentialsFor(target->id, now);
    } else if (type == Protocol::typeAccept) {
        if (sessionId) m_sessions.accepted(*sessionId, client.id, target->id);
        if (m_turn) message["turn"] = m_turn->credentialsFor(target->id, now);
    } else if ((type == Protocol::typeReject || type == Protocol::typeBye) && sessionId) {
        m_sessions.ended(*sessionId, client.id, target->id);
    }
    sendTo(*target, message);
}

void SignalServer::sendTo(Client& client, const nlohmann::json& message) {
    client.socket->sendTextMessage(Protocol::encode(message));
    if (client.socket->bytesToWrite() > kSlowPeerBytes) {
        qCWarning(lcServer) << "a connection fell too far behind and was closed";
        drop(client, text(Protocol::byeSlowPeer), false, QWebSocketProtocol::CloseCodePolicyViolated);
    }
}

void SignalServer::sendError(Client& client, SignalingProtocol::ErrorFields fields) {
    client.socket->sendTextMessage(Protocol::encode(Protocol::errorMessage(fields)));
}

void SignalServer::drop(Client& client, const QString& reason, bool graceful, quint16 closeCode) {
    QWebSocket* socket = client.socket;
    const auto it = m_clients.find(socket);
    if (it == m_clients.end()) return;
    std::unique_ptr<Client> owned = std::move(it->second);
    m_clients.erase(it);
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (!owned->id.isEmpty()) {
        if (m_byId.value(owned->id) == owned.get()) m_byId.remove(owned->id);
        endSessions(m_sessions.takeInvolving(owned->id), reason, owned->id);
    }
    if (graceful || socket->state() == QAbstractSocket::ConnectedState) {
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(closeCode));
        if (!graceful) socket->abort();
    }
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
    } else {
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kCloseGraceMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    }
    if (m_shuttingDown && m_clients.empty()) Q_EMIT stopped();
}

void SignalServer::endSessions(const std::vector<TrackedSession>& sessions, const QString& reason,
                               const QString& goneId) {
    for (const TrackedSession& session : sessions) {
        for (const auto& [to, from] : {std::pair(session.viewerId, session.hostId),
                                       std::pair(session.hostId, session.viewerId)}) {
            if (to == goneId) continue;
            if (Client* survivor = clientById(to)) {
                survivor->socket->sendTextMessage(
                    Protocol::encode(Protocol::byeMessage(to, session.sessionId, from, reason)));
            }
        }
    }
}

void SignalServer::onHeartbeat() {
    std::vector<Client*> silent;
    for (auto& [socket, client] : m_clients) {
        if (client->pingOutstanding) {
            silent.push_back(client.get());
            continue;
        }
        client->pingOutstanding = true;
        socket->ping();
    }
    for (Client* client : silent) {
        drop(*client, text(Protocol::byeHeartbeatTimeout), false, QWebSocketProtocol::CloseCodeGoingAway);
    }
}

void SignalServer::onSweep() {
    endSessions(m_sessions.takeExpired(nowMs()), text(Protocol::byeRequestTimeout));
}

void SignalServer::shutdown() {
    if (m_shuttingDown) return;
    m_shuttingDown = true;
    m_heartbeat.stop();
    m_sweep.stop();
    if (m_server) m_server->close();
    endSessions(m_sessions.takeAll(), text(Protocol::byeServerShutdown));
    if (m_clients.empty()) {
        QTimer::singleShot(0, this, &SignalServer::stopped);
        return;
    }
    // Closing can report the disconnection at once, which removes the client: iterate a copy.
    std::vector<QWebSocket*> sockets;
    for (const auto& entry : m_clients) sockets.push_back(entry.first);
    for (QWebSocket* socket : sockets) {
        if (m_clients.find(socket) == m_clients.end()) continue;
        socket->flush();
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    }
    QTimer::singleShot(kShutdownGraceMs, this, &SignalServer::stopped);
}

} // namespace corvana::signal
