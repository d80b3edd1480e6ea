#include "signal_server.h"

#include "server_log.h"

#include "models/bounded_json.h"
#include "models/device_id.h"
#include "models/session_id.h"
#include "models/signaling_protocol.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QWebSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QAbstractSocket>
#include <QWebSocketServer>

#include <cstring>


namespace corvana::signal {

namespace Protocol = SignalingProtocol;

namespace {

// Error codes only this server sends; a client treats them as any other failure of the request.
constexpr const char* kErrorTooManyRequests = "TOO_MANY_REQUESTS";
constexpr const char* kErrorStorageFailed = "STORAGE_FAILED";

// Unanswered requests a device may be owed replies for; more than a flood's worth.
constexpr int kMaxReplyCredits = 1024;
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
    : QObject(parent),
      m_options(std::move(options)),
      m_addresses(m_options.maxConnectionsPerAddress, m_options.addressRateLimitPerSecond,
                  m_options.addressRateBurst),
      m_bindingBudget(m_options.bindingsPerHour / 3600.0, m_options.bindingsPerHour) {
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
    if (auto error = m_registry.open(m_options.dataFile, QDateTime::currentSecsSinceEpoch())) return error;
    expireBindings();
    m_expiry.setInterval(std::chrono::hours(1));
    QObject::connect(&m_expiry, &QTimer::timeout, this, &SignalServer::expireBindings);
    m_expiry.start();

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
        const QString addressKey = AddressLimits::keyOf(socket->peerAddress());
        if (m_shuttingDown || qsizetype(m_clients.size()) >= m_options.maxConnections ||
            !m_addresses.admit(addressKey, nowMs())) {
            // 1013 "Try Again Later" (RFC 6455 registry); Qt 6.4 has no name for it.
            socket->close(static_cast<QWebSocketProtocol::CloseCode>(1013));
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(kCloseGraceMs, socket, &QObject::deleteLater);
            continue;
        }
        socket->setParent(this);
        socket->setMaxAllowedIncomingFrameSize(Protocol::maxFrameBytes);
        socket->setMaxAllowedIncomingMessageSize(Protocol::maxFrameBytes);
        auto owned = std::make_unique<Client>(Client{socket, nullptr, QString(), addressKey,
                                                     RateLimiter(m_options.rateLimitPerSecond, m_options.rateLimitBurst),
                                                     m_nextSerial++});
        Client* client = owned.get();
        m_clients.emplace(socket, std::move(owned));
        m_registerDeadlines.push_back(
            {client->serial, socket, nowMs() + qint64(m_options.registerTimeoutSeconds * 1000)});
        QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                         [this, client](const QString& frame) { onText(*client, frame); });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this, client](const QByteArray&) {
            if (!client->limiter.allow(nowMs()) || !m_addresses.allowMessage(client->addressKey, nowMs())) {
                return refuseRateLimited(*client);
            }
            sendError(*client, {text(Protocol::errorInvalidMessage), std::nullopt,
                                QStringLiteral("Binary frames are not used."), std::nullopt, std::nullopt});
        });
        // Only the answer to the server's own ping shows the client is reading; unsolicited pongs
        // prove nothing.
        QObject::connect(socket, &QWebSocket::pong, this, [client](quint64, const QByteArray& payload) {
            if (client->pingNonce != 0 && payload.size() == qsizetype(sizeof client->pingNonce) &&
                std::memcmp(payload.constData(), &client->pingNonce, sizeof client->pingNonce) == 0) {
                client->pingNonce = 0;
            }
        });
        // The WebSocket layer answers a client's pings by itself; checking the backlog after every
        // read keeps those answers under the same cap as everything else written.
        client->transport = transportOf(socket);
        if (client->transport) {
            QObject::connect(client->transport, &QIODevice::readyRead, this, [this, client] { overBacklog(*client); });
        } else {
            qCWarning(lcServer) << "cannot watch a connection's transport; its pongs are checked only with other writes";
        }
        QObject::connect(socket, &QWebSocket::disconnected, this, [this, client] {
            drop(*client, text(Protocol::byePeerDisconnected), false, QWebSocketProtocol::CloseCodeNormal);
        });
    }
}

void SignalServer::refuseRateLimited(Client& client) {
    qCWarning(lcServer) << "a connection exceeded the message rate limit and was closed";
    sendError(client, {text(Protocol::errorRateLimited), std::nullopt, QStringLiteral("Too many messages."),
                       std::nullopt, std::nullopt});
    drop(client, text(Protocol::byeRateLimited), true, QWebSocketProtocol::CloseCodePolicyViolated);
}

void SignalServer::onText(Client& client, const QString& frame) {
    if (m_shuttingDown || client.gone) return;
    std::optional<Protocol::Frame> early;
    bool reply = false;
    if (client.replyCredits > 0) {
        early = Protocol::decodeFrame(frame);
        if (const auto* message = std::get_if<nlohmann::json>(&*early)) {
            const QString type = Protocol::typeOf(*message);
            reply = type == QLatin1String(Protocol::typeReject) || type == QLatin1String(Protocol::typeAccept);
        }
    }
    const qint64 now = nowMs();
    if (reply) {
        --client.replyCredits;
    } else if (!client.limiter.allow(now) || !m_addresses.allowMessage(client.addressKey, now)) {
        return refuseRateLimited(client);
    }
    Protocol::Frame decoded = early ? std::move(*early) : Protocol::decodeFrame(frame);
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
        // Renewal of TURN credentials on a registered connection; a device that stays connected
        // for months keeps its ID from expiring this way.
        if (requested && *requested != client.id) return invalidId();
        m_registry.touch(client.id, QDateTime::currentSecsSinceEpoch());
        send(client, Protocol::registeredMessage(client.id, m_turn ? std::optional(m_turn->credentialsFor(
                                                                           client.id, QDateTime::currentSecsSinceEpoch()))
                                                                     : std::nullopt));
        return;
    }

    // Nothing is registered unless what it needs is on disk: a binding only in memory would be
    // lost at the next restart, and with it the protection of the ID.
    const auto storageFailed = [&] {
        qCWarning(lcServer) << "the device ID database could not be read or written";
        sendError(client, {text(kErrorStorageFailed), text(Protocol::typeRegister),
                           QStringLiteral("The server could not store this device's ID. Try again later."),
                           std::nullopt, std::nullopt});
    };
    const auto tooManyBindings = [&] {
        sendError(client, {text(Protocol::errorRateLimited), text(Protocol::typeRegister),
                           QStringLiteral("Too many new devices from this address. Try again later."), std::nullopt,
                           std::nullopt});
    };
    const qint64 nowSeconds = QDateTime::currentSecsSinceEpoch();
    QString id;
    if (requested) {
        const std::optional<DeviceRegistry::Entry> entry = m_registry.find(*requested);
        if (!entry) return storageFailed();
        const bool keyMatches = entry->keyHash && keyHash && *entry->keyHash == *keyHash;
        if (entry->keyHash && !keyMatches) return invalidId();
        // A key may bind only an ID this server issued, so nobody claims IDs wholesale. A client
        // without a key may still use any free, unbound ID, as it always could.
        if (keyHash && !entry->keyHash && !entry->issued) return invalidId();
        if (Client* holder = clientById(*requested)) {
            // Only the owner's key may take an ID over from a connection that still holds it
            // (typically its own half-dead earlier connection).
            if (!keyMatches) return invalidId();
            drop(*holder, text(Protocol::byePeerDisconnected), false, QWebSocketProtocol::CloseCodeNormal);
        }
        id = *requested;
        if (keyHash && !entry->keyHash) {
            if (!m_bindingBudget.allow(client.addressKey, nowMs())) return tooManyBindings();
            if (!m_registry.bind(id, *keyHash, nowSeconds)) return storageFailed();
        } else if (entry->issued) {
            m_registry.touch(id, nowSeconds);
        }
    } else {
        id = freshId();
        if (id.isEmpty()) return storageFailed();
        if (keyHash) {
            if (!m_bindingBudget.allow(client.addressKey, nowMs())) return tooManyBindings();
            if (!m_registry.bind(id, *keyHash, nowSeconds)) return storageFailed();
        } else if (m_bindingBudget.allow(client.addressKey, nowMs()) && !m_registry.recordIssued(id, nowSeconds)) {
            // Still served: the ID just cannot be bound to a key later.
            qCWarning(lcServer) << "the device ID database could not be written";
        }
    }
    client.id = id;
    m_byId.insert(id, &client);
    send(client, Protocol::registeredMessage(
                       id, m_turn ? std::optional(m_turn->credentialsFor(id, QDateTime::currentSecsSinceEpoch()))
                                  : std::nullopt));
}

QString SignalServer::freshId() const {
    for (;;) {
        const QString id = QString::number(QRandomGenerator::system()->bounded(100000000, 1000000000));
        if (m_byId.contains(id)) continue;
        const std::optional<DeviceRegistry::Entry> entry = m_registry.find(id);
        if (!entry) return QString();
        if (!entry->issued) return id;
    }
}

QAbstractSocket* SignalServer::transportOf(QWebSocket* socket) const {
    // QWebSocket keeps its TCP socket to itself; it stays a child of the listening server. The
    // newest connections are last, so the search is short for a connection just accepted.
    const auto* listener = m_server ? m_server->findChild<QTcpServer*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!listener) return nullptr;
    const QObjectList& children = listener->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto* candidate = qobject_cast<QAbstractSocket*>(*it);
        if (candidate && candidate->peerPort() == socket->peerPort() && candidate->localPort() == socket->localPort() &&
            candidate->peerAddress() == socket->peerAddress()) {
            return candidate;
        }
    }
    return nullptr;
}

SignalServer::Client* SignalServer::clientById(const QString& id) const { return m_byId.value(id, nullptr); }

void SignalServer::route(Client& client, nlohmann::json message, const std::string& type) {
    const QString requestType = QString::fromStdString(type);
    // A malformed session ID is still delivered (the host answers it with "invalid_request") but
    // never tracked or echoed.
    std::optional<QString> sessionId = Protocol::textMember(message, "sessionId");
    if (sessionId && !SessionId::isValid(*sessionId)) sessionId.reset();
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
                           QStringLiteral("The device %1 is offline.").arg(DeviceId::format(*targetId)),
                           sessionId, targetId});
        return;
    }

    // Only the server speaks for the sender's identity and hands out relay credentials.
    message["fromId"] = client.id.toStdString();
    message.erase("turn");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (type == Protocol::typeConnectRequest) {
        if (sessionId && !m_sessions.requested(*sessionId, client.id, target->id,
                                               nowMs() + qint64(m_options.requestTimeoutSeconds * 1000))) {
            sendError(client, {text(kErrorTooManyRequests), requestType,
                               QStringLiteral("This device has too many connection requests open."), sessionId,
                               targetId});
            return;
        }
        if (m_turn) message["turn"] = m_turn->credentialsFor(target->id, now);
        if (send(*target, message)) target->replyCredits = std::min(target->replyCredits + 1, kMaxReplyCredits);
        return;
    } else if (type == Protocol::typeAccept) {
        if (sessionId) m_sessions.accepted(*sessionId, client.id, target->id);
        if (m_turn) message["turn"] = m_turn->credentialsFor(target->id, now);
    } else if ((type == Protocol::typeReject || type == Protocol::typeBye) && sessionId) {
        m_sessions.ended(*sessionId, client.id, target->id);
    }
    send(*target, message);
}

bool SignalServer::send(Client& client, const nlohmann::json& message) {
    if (client.gone) return false;
    client.socket->sendTextMessage(Protocol::encode(message));
    return !overBacklog(client);
}

bool SignalServer::overBacklog(Client& client) {
    if (client.gone) return true;
    if (client.socket->bytesToWrite() <= m_options.maxBacklogBytes) return false;
    qCWarning(lcServer) << "a connection fell too far behind and was closed";
    drop(client, text(Protocol::byeSlowPeer), false, QWebSocketProtocol::CloseCodePolicyViolated);
    return true;
}

void SignalServer::sendError(Client& client, SignalingProtocol::ErrorFields fields) {
    if (fields.sessionId && !SessionId::isValid(*fields.sessionId)) fields.sessionId.reset();
    if (fields.targetId && !DeviceId::matchesPattern(*fields.targetId)) fields.targetId.reset();
    send(client, Protocol::errorMessage(fields));
}

void SignalServer::drop(Client& client, const QString& reason, bool graceful, quint16 closeCode) {
    QWebSocket* socket = client.socket;
    const auto it = m_clients.find(socket);
    if (it == m_clients.end()) return;
    std::unique_ptr<Client> owned = std::move(it->second);
    m_clients.erase(it);
    owned->gone = true;
    m_addresses.release(owned->addressKey);
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (owned->transport) QObject::disconnect(owned->transport, nullptr, this, nullptr);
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
    // Callers up the stack may still hold the client: it is freed once the event loop is back.
    if (m_gone.empty()) QTimer::singleShot(0, this, [this] { m_gone.clear(); });
    m_gone.push_back(std::move(owned));
    if (m_shuttingDown && m_clients.empty()) Q_EMIT stopped();
}

void SignalServer::endSessions(const std::vector<TrackedSession>& sessions, const QString& reason,
                               const QString& goneId) {
    for (const TrackedSession& session : sessions) {
        for (const auto& [to, from] : {std::pair(session.viewerId, session.hostId),
                                       std::pair(session.hostId, session.viewerId)}) {
            if (to == goneId) continue;
            if (Client* survivor = clientById(to)) send(*survivor, Protocol::byeMessage(to, session.sessionId, from, reason));
        }
    }
}

void SignalServer::onHeartbeat() {
    std::vector<Client*> silent;
    for (auto& [socket, client] : m_clients) {
        if (client->pingNonce != 0) {
            silent.push_back(client.get());
            continue;
        }
        client->pingNonce = QRandomGenerator::global()->generate64() | 1;
        socket->ping(QByteArray(reinterpret_cast<const char*>(&client->pingNonce), sizeof client->pingNonce));
    }
    for (Client* client : silent) {
        drop(*client, text(Protocol::byeHeartbeatTimeout), false, QWebSocketProtocol::CloseCodeGoingAway);
    }
}

void SignalServer::expireBindings() {
    const int forgotten =
        m_registry.expire(QDateTime::currentSecsSinceEpoch(), qint64(m_options.bindingExpiryDays) * 24 * 3600);
    if (forgotten > 0) qCDebug(lcServer) << "forgot" << forgotten << "device IDs unused for too long";
}

void SignalServer::onSweep() {
    const qint64 now = nowMs();
    endSessions(m_sessions.takeExpired(now), text(Protocol::byeRequestTimeout));
    // Deadlines are queued in connection order, all with the same delay: the due ones are in front.
    while (!m_registerDeadlines.empty() && m_registerDeadlines.front().atMs <= now) {
        const RegisterDeadline due = m_registerDeadlines.front();
        m_registerDeadlines.pop_front();
        const auto it = m_clients.find(due.socket);
        if (it == m_clients.end() || it->second->serial != due.serial || !it->second->id.isEmpty()) continue;
        drop(*it->second, text(Protocol::byePeerDisconnected), true, QWebSocketProtocol::CloseCodePolicyViolated);
    }
    m_addresses.prune(now);
    m_bindingBudget.prune(now);
}

void SignalServer::shutdown() {
    if (m_shuttingDown) return;
    m_shuttingDown = true;
    m_heartbeat.stop();
    m_sweep.stop();
    m_expiry.stop();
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
