#include "signal_server.h"

#include "address_budget.h"
#include "address_limits.h"
#include "device_registry.h"
#include "rate_limiter.h"
#include "server_log.h"
#include "session_tracker.h"
#include "turn_issuer.h"
#include "ws_link.h"

#include "models/bounded_json.h"
#include "models/device_id.h"
#include "models/session_id.h"
#include "models/signaling_protocol.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QRandomGenerator>

#include <chrono>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

namespace corvana::signal {

namespace Protocol = SignalingProtocol;
namespace asio = boost::asio;
using asio::ip::tcp;
namespace CloseCode = ws::CloseCode;

namespace {

// Error codes only this server sends; a client treats them as any other failure of the request.
constexpr const char* kErrorTooManyRequests = "TOO_MANY_REQUESTS";
constexpr const char* kErrorStorageFailed = "STORAGE_FAILED";

// Unanswered requests a device may be owed replies for; more than a flood's worth.
constexpr int kMaxReplyCredits = 1024;
constexpr std::chrono::milliseconds kShutdownGrace(2000);

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

QHostAddress toQt(const asio::ip::address& address) {
    if (address.is_v4()) return QHostAddress(address.to_v4().to_uint());
    const auto bytes = address.to_v6().to_bytes();
    Q_IPV6ADDR raw;
    std::memcpy(raw.c, bytes.data(), 16);
    return QHostAddress(raw);
}

// Runs `action` every `interval` until the timer is cancelled.
void every(asio::steady_timer& timer, std::chrono::milliseconds interval, std::function<void()> action) {
    timer.expires_after(interval);
    timer.async_wait([&timer, interval, action = std::move(action)](boost::system::error_code ec) mutable {
        if (ec) return;
        action();
        every(timer, interval, std::move(action));
    });
}

} // namespace

class SignalServer::Impl final : public WsLinkEvents {
public:
    Impl(ServerOptions options, asio::io_context& io);
    ~Impl();

    std::optional<QString> start();
    QString url() const;
    void shutdown(std::function<void()> stopped);

    // WsLinkEvents
    void linkOpened(WsLink& link) override;
    void textReceived(WsLink& link, std::string_view utf8) override;
    void binaryReceived(WsLink& link) override;
    void pongReceived(WsLink& link, std::string_view payload) override;
    void readDone(WsLink& link) override;
    void linkClosed(WsLink& link) override;

private:
    struct Client {
        std::shared_ptr<WsLink> link;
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
        WsLink* link;
        qint64 atMs;
    };

    void accept();
    void onText(Client& client, std::string_view frame);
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
    void notifyStopped();
    QString freshId() const;
    Client* clientById(const QString& id) const;
    static Client* clientOf(WsLink& link) { return static_cast<Client*>(link.owner); }
    qint64 nowMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started)
            .count();
    }

    ServerOptions m_options;
    asio::io_context& m_io;
    std::optional<asio::ssl::context> m_tls;
    std::shared_ptr<WsLinkShared> m_shared = std::make_shared<WsLinkShared>();
    tcp::acceptor m_acceptor;
    DeviceRegistry m_registry;
    std::optional<TurnIssuer> m_turn;
    SessionTracker m_sessions;
    AddressLimits m_addresses;
    // New bindings (and IDs recorded as issued) per address: each is a row on disk.
    AddressBudget m_bindingBudget;
    std::unordered_map<WsLink*, std::unique_ptr<Client>> m_clients;
    std::vector<std::unique_ptr<Client>> m_gone;
    std::deque<RegisterDeadline> m_registerDeadlines;
    quint64 m_nextSerial = 1;
    QHash<QString, Client*> m_byId;
    asio::steady_timer m_heartbeat;
    // The connections (and their serials) pinged at each tick of the heartbeat, one list a tick.
    std::vector<std::vector<std::pair<WsLink*, quint64>>> m_heartbeatSlices = {{}};
    quint64 m_heartbeatTick = 0;
    asio::steady_timer m_sweep;
    asio::steady_timer m_expiry;
    asio::steady_timer m_shutdownGrace;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    std::function<void()> m_stopped;
    bool m_shuttingDown = false;
};

SignalServer::Impl::Impl(ServerOptions options, asio::io_context& io)
    : m_options(std::move(options)),
      m_io(io),
      m_acceptor(io),
      m_addresses(m_options.maxConnectionsPerAddress, m_options.addressRateLimitPerSecond,
                  m_options.addressRateBurst),
      m_bindingBudget(m_options.bindingsPerHour / 3600.0, m_options.bindingsPerHour),
      m_heartbeat(io),
      m_sweep(io),
      m_expiry(io),
      m_shutdownGrace(io) {
    m_shared->events = this;
    m_shared->maxMessageBytes = std::size_t(Protocol::maxFrameBytes);
    if (m_options.turnEnabled()) {
        m_turn.emplace(m_options.turnUrls, m_options.turnSecret, m_options.turnTtlSeconds);
    }
    // The secret lives on only inside the issuer.
    m_options.turnSecret.fill('\0');
    m_options.turnSecret.clear();
}

SignalServer::Impl::~Impl() {
    // Links still waiting in the io_context must not report to a server that is gone.
    m_shared->events = nullptr;
    for (auto& entry : m_clients) entry.second->link->abort();
}

std::optional<QString> SignalServer::Impl::start() {
    if (auto error = m_registry.open(m_options.dataFile, QDateTime::currentSecsSinceEpoch())) return error;
    expireBindings();
    every(m_expiry, std::chrono::hours(1), [this] { expireBindings(); });

    if (m_options.secure()) {
        QFile certFile(m_options.certificateFile);
        if (!certFile.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read the certificate file");
        m_tls.emplace(asio::ssl::context::tls_server);
        boost::system::error_code ec;
        // TLS 1.2 and later only.
        m_tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                               asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                               asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use,
                           ec);
        const QByteArray chain = certFile.readAll();
        m_tls->use_certificate_chain(asio::buffer(chain.constData(), std::size_t(chain.size())), ec);
        if (ec) return QStringLiteral("the certificate file holds no PEM certificate");
        QFile keyFile(m_options.keyFile);
        const QByteArray key = keyFile.open(QIODevice::ReadOnly) ? keyFile.readAll() : QByteArray();
        m_tls->use_private_key(asio::buffer(key.constData(), std::size_t(key.size())), asio::ssl::context::pem, ec);
        if (ec) return QStringLiteral("the key file holds no readable PEM private key");
        m_shared->tls = &*m_tls;
    }

    boost::system::error_code ec;
    const auto address = asio::ip::make_address(m_options.listenAddress.toStdString(), ec);
    const auto fail = [&](const boost::system::error_code& error) {
        return QStringLiteral("cannot listen on %1:%2: %3")
            .arg(m_options.listenAddress)
            .arg(m_options.port)
            .arg(QString::fromStdString(error.message()));
    };
    if (ec) return fail(ec);
    const tcp::endpoint endpoint(address, m_options.port);
    m_acceptor.open(endpoint.protocol(), ec);
    if (ec) return fail(ec);
    m_acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    // "::" means IPv6 only, as "0.0.0.0" means IPv4 only.
    if (address.is_v6()) m_acceptor.set_option(asio::ip::v6_only(true), ec);
    m_acceptor.bind(endpoint, ec);
    if (!ec) m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        const QString error = fail(ec);
        m_acceptor.close(ec);
        return error;
    }
    accept();

    const qint64 heartbeatMs = std::max<qint64>(1, qint64(m_options.heartbeatSeconds * 1000));
    m_heartbeatSlices.resize(std::size_t(std::clamp<qint64>(heartbeatMs / 100, 1, 64)));
    every(m_heartbeat, std::chrono::milliseconds(std::max<qint64>(1, heartbeatMs / qint64(m_heartbeatSlices.size()))),
          [this] { onHeartbeat(); });
    every(m_sweep,
          std::chrono::milliseconds(std::clamp<qint64>(qint64(m_options.requestTimeoutSeconds * 1000) / 4, 50, 1000)),
          [this] { onSweep(); });
    return std::nullopt;
}

QString SignalServer::Impl::url() const {
    QString host = m_options.listenAddress;
    if (QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol) host = u'[' + host + u']';
    boost::system::error_code ec;
    const auto bound = m_acceptor.is_open() ? m_acceptor.local_endpoint(ec) : tcp::endpoint();
    return QStringLiteral("%1://%2:%3")
        .arg(m_options.secure() ? QStringLiteral("wss") : QStringLiteral("ws"), host)
        .arg(m_acceptor.is_open() && !ec ? bound.port() : m_options.port);
}

void SignalServer::Impl::accept() {
    m_acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !m_acceptor.is_open()) return;
        if (!ec) {
            WsLink::create(std::move(socket), m_shared)->start();
        } else if (ec == asio::error::no_descriptors) {
            // Out of file descriptors: try again shortly rather than spin on the listening socket.
            qCWarning(lcServer) << "cannot accept a connection: no file descriptors left";
            auto pause = std::make_shared<asio::steady_timer>(m_io, std::chrono::milliseconds(100));
            pause->async_wait([this, pause](boost::system::error_code) {
                if (m_acceptor.is_open()) accept();
            });
            return;
        }
        accept();
    });
}

void SignalServer::Impl::linkOpened(WsLink& link) {
    const QString addressKey = AddressLimits::keyOf(toQt(link.peerAddress()));
    if (m_shuttingDown || qsizetype(m_clients.size()) >= m_options.maxConnections ||
        !m_addresses.admit(addressKey, nowMs())) {
        link.close(CloseCode::TryAgainLater, true);
        return;
    }
    auto owned = std::make_unique<Client>(Client{link.shared_from_this(), QString(), addressKey,
                                                 RateLimiter(m_options.rateLimitPerSecond, m_options.rateLimitBurst),
                                                 m_nextSerial++});
    Client* client = owned.get();
    link.owner = client;
    m_clients.emplace(&link, std::move(owned));
    // Into the slice served last: its first ping comes a whole interval after it connected, as
    // it would for a client of a server that pinged everyone at once and had just started.
    const std::size_t slices = m_heartbeatSlices.size();
    m_heartbeatSlices[std::size_t((m_heartbeatTick + slices - 1) % slices)].emplace_back(&link, client->serial);
    m_registerDeadlines.push_back(
        {client->serial, &link, nowMs() + qint64(m_options.registerTimeoutSeconds * 1000)});
}

void SignalServer::Impl::textReceived(WsLink& link, std::string_view utf8) {
    if (Client* client = clientOf(link)) onText(*client, utf8);
}

void SignalServer::Impl::binaryReceived(WsLink& link) {
    Client* client = clientOf(link);
    if (!client || m_shuttingDown || client->gone) return;
    if (!client->limiter.allow(nowMs()) || !m_addresses.allowMessage(client->addressKey, nowMs())) {
        return refuseRateLimited(*client);
    }
    sendError(*client, {text(Protocol::errorInvalidMessage), std::nullopt, QStringLiteral("Binary frames are not used."),
                        std::nullopt, std::nullopt});
}

// Only the answer to the server's own ping shows the client is reading; unsolicited pongs
// prove nothing.
void SignalServer::Impl::pongReceived(WsLink& link, std::string_view payload) {
    Client* client = clientOf(link);
    if (client && client->pingNonce != 0 && payload.size() == sizeof client->pingNonce &&
        std::memcmp(payload.data(), &client->pingNonce, sizeof client->pingNonce) == 0) {
        client->pingNonce = 0;
    }
}

// The link answers a client's pings by itself; checking the backlog after every read keeps those
// answers under the same cap as everything else written.
void SignalServer::Impl::readDone(WsLink& link) {
    if (Client* client = clientOf(link)) overBacklog(*client);
}

void SignalServer::Impl::linkClosed(WsLink& link) {
    if (Client* client = clientOf(link)) {
        drop(*client, text(Protocol::byePeerDisconnected), false, CloseCode::Normal);
    }
}

void SignalServer::Impl::refuseRateLimited(Client& client) {
    qCWarning(lcServer) << "a connection exceeded the message rate limit and was closed";
    sendError(client, {text(Protocol::errorRateLimited), std::nullopt, QStringLiteral("Too many messages."),
                       std::nullopt, std::nullopt});
    drop(client, text(Protocol::byeRateLimited), true, CloseCode::PolicyViolated);
}

void SignalServer::Impl::onText(Client& client, std::string_view frame) {
    if (m_shuttingDown || client.gone) return;
    std::optional<Protocol::Frame> early;
    bool reply = false;
    if (client.replyCredits > 0) {
        early = Protocol::decodeFrameUtf8(frame);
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
    Protocol::Frame decoded = early ? std::move(*early) : Protocol::decodeFrameUtf8(frame);
    if (std::holds_alternative<Protocol::TooLarge>(decoded)) {
        drop(client, text(Protocol::byePeerDisconnected), false, CloseCode::TooMuchData);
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

void SignalServer::Impl::handleRegister(Client& client, const nlohmann::json& message) {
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
            drop(*holder, text(Protocol::byePeerDisconnected), false, CloseCode::Normal);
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

QString SignalServer::Impl::freshId() const {
    for (;;) {
        const QString id = QString::number(QRandomGenerator::system()->bounded(100000000, 1000000000));
        if (m_byId.contains(id)) continue;
        const std::optional<DeviceRegistry::Entry> entry = m_registry.find(id);
        if (!entry) return QString();
        if (!entry->issued) return id;
    }
}

SignalServer::Impl::Client* SignalServer::Impl::clientById(const QString& id) const { return m_byId.value(id, nullptr); }

void SignalServer::Impl::route(Client& client, nlohmann::json message, const std::string& type) {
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

bool SignalServer::Impl::send(Client& client, const nlohmann::json& message) {
    if (client.gone) return false;
    client.link->sendText(Protocol::encodeUtf8(message));
    return !overBacklog(client);
}

bool SignalServer::Impl::overBacklog(Client& client) {
    if (client.gone) return true;
    if (client.link->backlogBytes() <= m_options.maxBacklogBytes) return false;
    qCWarning(lcServer) << "a connection fell too far behind and was closed";
    drop(client, text(Protocol::byeSlowPeer), false, CloseCode::PolicyViolated);
    return true;
}

void SignalServer::Impl::sendError(Client& client, SignalingProtocol::ErrorFields fields) {
    if (fields.sessionId && !SessionId::isValid(*fields.sessionId)) fields.sessionId.reset();
    if (fields.targetId && !DeviceId::matchesPattern(*fields.targetId)) fields.targetId.reset();
    send(client, Protocol::errorMessage(fields));
}

void SignalServer::Impl::drop(Client& client, const QString& reason, bool graceful, quint16 closeCode) {
    WsLink* link = client.link.get();
    const auto it = m_clients.find(link);
    if (it == m_clients.end()) return;
    std::unique_ptr<Client> owned = std::move(it->second);
    m_clients.erase(it);
    owned->gone = true;
    m_addresses.release(owned->addressKey);
    link->owner = nullptr;
    if (!owned->id.isEmpty()) {
        if (m_byId.value(owned->id) == owned.get()) m_byId.remove(owned->id);
        endSessions(m_sessions.takeInvolving(owned->id), reason, owned->id);
    }
    // A link still closing finishes on its own: its handlers hold it, not the server.
    link->close(closeCode, graceful);
    // Callers up the stack may still hold the client: it is freed once the event loop is back.
    if (m_gone.empty()) asio::post(m_io, [this] { m_gone.clear(); });
    m_gone.push_back(std::move(owned));
    if (m_shuttingDown && m_clients.empty()) notifyStopped();
}

void SignalServer::Impl::endSessions(const std::vector<TrackedSession>& sessions, const QString& reason,
                               const QString& goneId) {
    for (const TrackedSession& session : sessions) {
        for (const auto& [to, from] : {std::pair(session.viewerId, session.hostId),
                                       std::pair(session.hostId, session.viewerId)}) {
            if (to == goneId) continue;
            if (Client* survivor = clientById(to)) send(*survivor, Protocol::byeMessage(to, session.sessionId, from, reason));
        }
    }
}

void SignalServer::Impl::onHeartbeat() {
    // Each tick serves one slice of the connections, so every connection is still pinged once per
    // interval but the loop never stops for all of them at once.
    auto& slice = m_heartbeatSlices[std::size_t(m_heartbeatTick++ % m_heartbeatSlices.size())];
    std::vector<Client*> silent;
    for (std::size_t i = 0; i < slice.size();) {
        const auto it = m_clients.find(slice[i].first);
        if (it == m_clients.end() || it->second->serial != slice[i].second) {
            // Gone since: forget it here too.
            slice[i] = slice.back();
            slice.pop_back();
            continue;
        }
        Client& client = *it->second;
        ++i;
        if (client.pingNonce != 0) {
            silent.push_back(&client);
            continue;
        }
        client.pingNonce = QRandomGenerator::global()->generate64() | 1;
        client.link->sendPing(std::string_view(reinterpret_cast<const char*>(&client.pingNonce), sizeof client.pingNonce));
    }
    for (Client* client : silent) {
        drop(*client, text(Protocol::byeHeartbeatTimeout), false, CloseCode::GoingAway);
    }
}

void SignalServer::Impl::expireBindings() {
    const int forgotten =
        m_registry.expire(QDateTime::currentSecsSinceEpoch(), qint64(m_options.bindingExpiryDays) * 24 * 3600);
    if (forgotten > 0) qCDebug(lcServer) << "forgot" << forgotten << "device IDs unused for too long";
}

void SignalServer::Impl::onSweep() {
    const qint64 now = nowMs();
    endSessions(m_sessions.takeExpired(now), text(Protocol::byeRequestTimeout));
    // Deadlines are queued in connection order, all with the same delay: the due ones are in front.
    while (!m_registerDeadlines.empty() && m_registerDeadlines.front().atMs <= now) {
        const RegisterDeadline due = m_registerDeadlines.front();
        m_registerDeadlines.pop_front();
        const auto it = m_clients.find(due.link);
        if (it == m_clients.end() || it->second->serial != due.serial || !it->second->id.isEmpty()) continue;
        drop(*it->second, text(Protocol::byePeerDisconnected), true, CloseCode::PolicyViolated);
    }
    m_addresses.prune(now);
    m_bindingBudget.prune(now);
}

void SignalServer::Impl::shutdown(std::function<void()> stopped) {
    if (m_shuttingDown) return;
    m_shuttingDown = true;
    m_stopped = std::move(stopped);
    m_heartbeat.cancel();
    m_sweep.cancel();
    m_expiry.cancel();
    boost::system::error_code ec;
    m_acceptor.close(ec);
    endSessions(m_sessions.takeAll(), text(Protocol::byeServerShutdown));
    if (m_clients.empty()) {
        asio::post(m_io, [this] { notifyStopped(); });
        return;
    }
    // Each close goes out after what is queued for the connection (the byes above).
    std::vector<WsLink*> links;
    for (const auto& entry : m_clients) links.push_back(entry.first);
    for (WsLink* link : links) {
        if (m_clients.find(link) == m_clients.end()) continue;
        link->close(CloseCode::GoingAway, true);
    }
    m_shutdownGrace.expires_after(kShutdownGrace);
    m_shutdownGrace.async_wait([this](boost::system::error_code error) {
        if (!error) notifyStopped();
    });
}

void SignalServer::Impl::notifyStopped() {
    m_shutdownGrace.cancel();
    if (auto stopped = std::exchange(m_stopped, nullptr)) stopped();
}

SignalServer::SignalServer(ServerOptions options, asio::io_context& io)
    : m_impl(std::make_unique<Impl>(std::move(options), io)) {}

SignalServer::~SignalServer() = default;

std::optional<QString> SignalServer::start() { return m_impl->start(); }

QString SignalServer::url() const { return m_impl->url(); }

void SignalServer::shutdown(std::function<void()> stopped) { m_impl->shutdown(std::move(stopped)); }

} // namespace corvana::signal
