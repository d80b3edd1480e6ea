#include "services/signaling/signaling_service.h"

#include "platform/logging/log_categories.h"

#include "models/device_id.h"
#include "models/format_error.h"
#include "models/signaling_protocol.h"
#include "platform/async/user_error.h"
#include "platform/async/with_timeout.h"
#include "services/settings/app_storage.h"
#include "services/signaling/device_key_store.h"
#include "services/signaling/reconnect_backoff.h"
#include "services/signaling/turn_refresh_schedule.h"

#include <QDateTime>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <exception>

namespace corvana {

namespace Protocol = SignalingProtocol;

namespace {

const QString kConnecting = QString::fromUtf8("Connecting to your server\u2026");
const QString kIdUnreadable = QStringLiteral("Your saved ID could not be read. Requesting a new one.");
const QString kKeyUnreadable = QStringLiteral("Your device key could not be read.");
const QString kRegistering = QString::fromUtf8("Registering this device\u2026");
const QString kInterrupted = QStringLiteral("The server connection was interrupted.");
const QString kClosed = QStringLiteral("The server connection closed. Your session has ended.");
const QString kRegistrationSlow = QStringLiteral("The server did not finish registering this device.");
const QString kTooLarge = QStringLiteral("The server sent a message that is too large. Check the server version.");
const QString kUnreadable = QStringLiteral("The server sent an unreadable message.");
const QString kUnexpectedRegistered =
    QStringLiteral("The server sent an unexpected registration reply. Reconnecting safely.");
const QString kInvalidId = QStringLiteral("The server returned an invalid device ID.");
const QString kIdentityChanged = QString::fromUtf8("The server changed this device\u2019s identity during TURN renewal.");
const QString kRenewalTurnInvalid = QStringLiteral("The server returned invalid TURN credentials.");
const QString kTurnInvalid =
    QStringLiteral("The server returned invalid TURN credentials. Check the server configuration.");
const QString kOnline = QStringLiteral("Online and ready for connection requests.");
const QString kRegisterFailed = QStringLiteral("The server could not register this device.");
const QString kEarlySessionData = QStringLiteral("The server sent session data before registration finished.");
const QString kRateLimited = QStringLiteral("The server limited this connection. Wait briefly before retrying.");
const QString kRenewalRefused = QStringLiteral("The server could not renew TURN credentials.");
const QString kProcessingError =
    QStringLiteral("The server could not process a signaling message. Check the URL and reconnect.");
const QString kIdNotSaved = QStringLiteral("Connected, but your device ID could not be saved locally.");
const QString kRetrying = QString::fromUtf8("Retrying automatically\u2026");
const QString kSendLost = QStringLiteral("The message could not be sent because the connection was lost.");
const QString kDisconnected = QStringLiteral("Disconnected from the signaling server.");
const QString kOffline = QStringLiteral("The signaling server is offline.");
const QString kRenewalTimedOut = QStringLiteral("TURN credential renewal timed out.");
const QString kRenewalNotSent = QStringLiteral("TURN credentials could not be renewed.");
const QString kConnectionEnded = QStringLiteral("The signaling connection ended.");

// Qt closes a socket itself with this code when an incoming message passes its own cap.
constexpr int kCloseTooMuchData = 1009;
// Our own cap sits well above the frame limit so that an oversized frame reaches our check and
// is reported as such.
constexpr quint64 kSocketMessageCap = 4 * 262144;
// QTimer intervals are int milliseconds; longer waits are taken in steps.
constexpr std::chrono::milliseconds kLongestTimer{std::chrono::hours(24 * 20)};

template <typename T>
QCoro::Task<T> awaitCompletion(Completion<T> completion) {
    co_return co_await completion;
}

bool hasSessionId(const nlohmann::json& message) {
    const auto it = message.find("sessionId");
    return it != message.end() && !it->is_null();
}

} // namespace

SignalingService::SignalingService(AppStorage& storage, std::shared_ptr<DeviceKeyStore> keys,
                                   SettingsSource settings, QObject* parent)
    : QObject(parent), m_storage(storage), m_keys(std::move(keys)), m_settings(std::move(settings)),
      m_random(QRandomGenerator::global()->generate()) {
    m_reconnectDelay = [this](int losses) { return ReconnectBackoff::delay(losses, m_random); };
    for (QTimer* timer :
         {&m_reconnectTimer, &m_registrationTimer, &m_turnRefreshTimer, &m_renewalTimeoutTimer, &m_pingTimer}) {
        timer->setTimerType(Qt::PreciseTimer);
    }
}

SignalingService::~SignalingService() {
    m_disposed = true;
    m_wanted = false;
    ++m_generation;
    releaseSocket();
}

void SignalingService::publish(SignalingState next) {
    if (m_disposed) return;
    m_state = std::move(next);
    Q_EMIT changed();
}

void SignalingService::arm(QTimer& timer, std::chrono::milliseconds delay, std::function<void()> fire) {
    timer.stop();
    QObject::disconnect(&timer, &QTimer::timeout, nullptr, nullptr);
    QObject::connect(&timer, &QTimer::timeout, this, std::move(fire));
    timer.setSingleShot(true);
    timer.start(std::max(delay, std::chrono::milliseconds(0)));
}

// Coroutine bodies here stay free of temporaries of class type passed by value and of inline
// lambdas: GCC 12 mis-handles both (see docs/coroutine-pitfalls.md). Such work sits in plain
// member functions the coroutines call.
std::optional<quint64> SignalingService::beginConnect() {
    if (m_disposed) return std::nullopt;
    const AppSettings settings = m_settings ? m_settings() : AppSettings();
    if (const auto problem = settings.validateServerUrl()) {
        publish(m_state.copyWith(*problem, std::nullopt, std::nullopt, true));
        return std::nullopt;
    }
    const quint64 generation = ++m_generation;
    m_wanted = true;
    m_attempts = 0;
    m_serverUrl = settings.serverUrl().trimmed();
    m_deviceId.reset();
    m_deviceKey.reset();
    releaseSocket();
    publish(SignalingState(SignalingStatus::connecting, std::nullopt, kConnecting, false));
    return generation;
}

void SignalingService::takeStoredId(bool readFailed, const std::optional<QString>& stored) {
    if (readFailed) {
        publish(m_state.copyWith(kIdUnreadable));
    } else if (stored && DeviceId::matchesPattern(*stored)) {
        m_deviceId = stored;
    }
}

QCoro::Task<> SignalingService::connect() {
    const std::optional<quint64> started = beginConnect();
    if (!started) co_return;
    const quint64 generation = *started;

    auto alive = m_alive.token();
    std::optional<QString> stored;
    bool readFailed = false;
    try {
        stored = co_await withTimeout(m_storage.loadDeviceId(m_serverUrl), m_timing.storageLimit);
    } catch (...) {
        readFailed = true;
    }
    if (!alive || isStale(generation)) co_return;
    takeStoredId(readFailed, stored);
    co_await openConnection(generation);
}

bool SignalingService::needsDeviceKey() const {
    // Over plain ws to another machine the key would cross the network in the clear, where anyone
    // who reads it owns this device's ID for good; there the client registers as one without keys.
    return m_keys && !m_deviceKey && Protocol::keepsSecretsPrivate(m_serverUrl);
}

QWebSocket* SignalingService::startOpening(Completion<OpenOutcome> opened) {
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(kSocketMessageCap);
    socket->setMaxAllowedIncomingFrameSize(kSocketMessageCap);
    auto sawTlsFailure = std::make_shared<bool>(false);
    QObject::connect(socket, &QWebSocket::connected, this, [opened]() mutable { opened.resolve(OpenOutcome::open); });
    QObject::connect(socket, &QWebSocket::sslErrors, this, [sawTlsFailure](const QList<QSslError>&) {
        *sawTlsFailure = true;
    });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [opened, socket, sawTlsFailure](QAbstractSocket::SocketError error) mutable {
                         if (*sawTlsFailure || error == QAbstractSocket::SslHandshakeFailedError ||
                             error == QAbstractSocket::SslInvalidUserDataError ||
                             error == QAbstractSocket::SslInternalError) {
                             opened.resolve(OpenOutcome::tls);
                         } else if (error == QAbstractSocket::SocketTimeoutError) {
                             opened.resolve(OpenOutcome::timedOut);
                         } else if (error == QAbstractSocket::ConnectionRefusedError &&
                                    !socket->peerAddress().isNull()) {
                             // The TCP connection stands, so it was the HTTP upgrade that failed.
                             opened.resolve(OpenOutcome::upgradeRefused);
                         } else {
                             opened.resolve(OpenOutcome::unreachable);
                         }
                     });
    QObject::connect(socket, &QWebSocket::disconnected, this, [opened, sawTlsFailure]() mutable {
        opened.resolve(*sawTlsFailure ? OpenOutcome::tls : OpenOutcome::unreachable);
    });
    socket->open(QUrl(m_serverUrl));
    return socket;
}

void SignalingService::finishOpening(QWebSocket* socket, quint64 generation, OpenOutcome outcome) {
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (outcome != OpenOutcome::open || isStale(generation)) {
        socket->abort();
        socket->deleteLater();
        if (outcome != OpenOutcome::open) handleLoss(generation, openFailureMessage(outcome));
        return;
    }
    adoptSocket(socket, generation);
}

QCoro::Task<> SignalingService::openConnection(quint64 generation) {
    if (isStale(generation)) co_return;
    auto alive = m_alive.token();
    if (needsDeviceKey()) {
        // A stored ID may be bound to the key: presented without it, the server refuses it and a
        // fresh ID would replace it for good. So a key that cannot be read counts as a loss and
        // the read is tried again after the back-off.
        std::optional<QString> key;
        try {
            key = co_await withTimeout(m_keys->keyFor(m_serverUrl), m_timing.storageLimit);
        } catch (...) {
        }
        if (!alive || isStale(generation)) co_return;
        if (!key) {
            handleLoss(generation, kKeyUnreadable);
            co_return;
        }
        m_deviceKey = key;
    }
    Completion<OpenOutcome> opened;
    QWebSocket* socket = startOpening(opened);

    OpenOutcome outcome = OpenOutcome::timedOut;
    try {
        outcome = co_await withTimeout(awaitCompletion(opened), m_timing.openLimit);
    } catch (const TimeoutError&) {
        outcome = OpenOutcome::timedOut;
    }
    // Settle the wait in every case so the helper awaiting it finishes and frees its frame.
    opened.resolve(OpenOutcome::timedOut);
    if (!alive) co_return; // the socket died with its parent
    finishOpening(socket, generation, outcome);
}

QString SignalingService::openFailureMessage(OpenOutcome outcome) {
    switch (outcome) {
    case OpenOutcome::tls:
        return QStringLiteral("The secure connection could not be verified. Check the server certificate.");
    case OpenOutcome::timedOut:
        return QStringLiteral("The server connection timed out. Check the network and server address.");
    case OpenOutcome::upgradeRefused:
        return QStringLiteral(
            "The server refused the WebSocket connection. Check the URL, proxy and server access rules.");
    case OpenOutcome::open:
    case OpenOutcome::unreachable: break;
    }
    return QStringLiteral("Cannot reach your signaling server. Check the URL and network.");
}

void SignalingService::adoptSocket(QWebSocket* socket, quint64 generation) {
    m_socket = socket;
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, generation](const QString& frame) { handleFrame(generation, frame); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this, generation](const QByteArray&) {
        if (isStale(generation)) return;
        publish(m_state.copyWith(kUnreadable, std::nullopt, std::nullopt, true));
    });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, generation](QAbstractSocket::SocketError) { handleLoss(generation, kInterrupted); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, generation, socket] {
        handleLoss(generation, socket->closeCode() == kCloseTooMuchData ? kTooLarge : kClosed);
    });
    QObject::connect(socket, &QWebSocket::pong, this, [this, socket](quint64, const QByteArray&) {
        if (socket == m_socket) m_pingOutstanding = false;
    });

    // The ping is ours rather than the library's: a ping still unanswered when the next one is
    // due ends the connection.
    m_pingOutstanding = false;
    QObject::disconnect(&m_pingTimer, &QTimer::timeout, nullptr, nullptr);
    QObject::connect(&m_pingTimer, &QTimer::timeout, this, [this, generation] { onPingDue(generation); });
    m_pingTimer.setSingleShot(false);
    m_pingTimer.start(m_timing.pingInterval);

    publish(SignalingState(SignalingStatus::registering, m_deviceId, kRegistering, false));
    arm(m_registrationTimer, m_timing.registrationLimit, [this, generation] {
        handleLoss(generation, kRegistrationSlow);
    });
    if (!sendFrame(Protocol::registerMessage(m_deviceId, m_deviceKey))) handleLoss(generation, kInterrupted);
}

void SignalingService::onPingDue(quint64 generation) {
    if (isStale(generation) || !m_socket) return;
    if (m_pingOutstanding) {
        handleLoss(generation, kClosed);
        return;
    }
    m_pingOutstanding = true;
    m_socket->ping();
}

bool SignalingService::sendFrame(const nlohmann::json& message) {
    if (!m_socket || !m_socket->isValid()) return false;
    const QString text = Protocol::encode(message);
    return m_socket->sendTextMessage(text) > 0 || text.isEmpty();
}

void SignalingService::handleFrame(quint64 generation, const QString& text) {
    if (isStale(generation)) return;
    Protocol::Frame frame = Protocol::decodeFrame(text);
    if (std::holds_alternative<Protocol::TooLarge>(frame)) {
        handleLoss(generation, kTooLarge);
        return;
    }
    if (std::holds_alternative<Protocol::Unreadable>(frame)) {
        publish(m_state.copyWith(kUnreadable, std::nullopt, std::nullopt, true));
        return;
    }
    const nlohmann::json& message = std::get<nlohmann::json>(frame);
    const QString type = Protocol::typeOf(message);
    if (type == QLatin1String(Protocol::typeRegistered)) {
        handleRegistered(generation, message);
        return;
    }
    const bool isError = type == QLatin1String(Protocol::typeError);
    if (m_state.status() != SignalingStatus::connected) {
        if (isError && Protocol::textMember(message, "code") == QLatin1String(Protocol::errorInvalidId)) {
            // The stored value stays; the next registration overwrites it.
            m_deviceId.reset();
        }
        handleLoss(generation, isError ? kRegisterFailed : kEarlySessionData);
        return;
    }
    if (isError && Protocol::textMember(message, "code") == QLatin1String(Protocol::errorRateLimited)) {
        handleLoss(generation, kRateLimited);
        return;
    }
    if (isError && Protocol::textMember(message, "requestType") == QLatin1String(Protocol::typeRegister) &&
        m_pendingRenewals > 0) {
        --m_pendingRenewals;
        failRenewal(kRenewalRefused, true);
        return;
    }
    if (isError && !hasSessionId(message)) {
        publish(m_state.copyWith(kProcessingError, std::nullopt, std::nullopt, true));
    }
    Q_EMIT this->message(message);
}

void SignalingService::handleRegistered(quint64 generation, const nlohmann::json& message) {
    const SignalingStatus status = m_state.status();
    const bool renewal = status == SignalingStatus::connected && m_pendingRenewals > 0;
    if (status != SignalingStatus::registering && !renewal) {
        handleLoss(generation, kUnexpectedRegistered);
        return;
    }
    const std::optional<QString> id = Protocol::textMember(message, "id");
    if (!id || !DeviceId::matchesPattern(*id)) {
        handleLoss(generation, kInvalidId);
        return;
    }
    if (renewal) {
        if (id != m_deviceId) {
            handleLoss(generation, kIdentityChanged);
            return;
        }
        --m_pendingRenewals;
    }
    m_registrationTimer.stop();

    std::optional<TurnCredentials> turn;
    try {
        const auto it = message.find("turn");
        turn = TurnCredentials::fromJson(it == message.end() ? nlohmann::json() : *it);
    } catch (const FormatError&) {
        if (renewal) {
            failRenewal(kRenewalTurnInvalid, true);
        } else {
            handleLoss(generation, kTurnInvalid);
        }
        return;
    }

    m_turn = std::move(turn);
    if (!renewal) {
        m_attempts = 0;
        m_deviceId = id;
        publish(SignalingState(SignalingStatus::connected, id, kOnline, false));
        persistDeviceId(generation, m_serverUrl, *id);
    } else {
        m_renewalTimeoutTimer.stop();
        if (m_renewal) {
            auto running = *m_renewal;
            m_renewal.reset();
            running.resolve(m_turn);
        }
    }
    scheduleTurnRefresh();
}

QCoro::Task<> SignalingService::persistDeviceId(quint64 generation, QString serverUrl, QString id) {
    auto alive = m_alive.token();
    bool saved = true;
    try {
        co_await withTimeout(m_storage.saveDeviceId(serverUrl, id), m_timing.storageLimit);
    } catch (...) {
        saved = false;
    }
    if (!alive || saved || isStale(generation)) co_return;
    reportIdNotSaved();
}

void SignalingService::reportIdNotSaved() { publish(m_state.copyWith(kIdNotSaved, std::nullopt, std::nullopt, true)); }

void SignalingService::handleLoss(quint64 generation, const QString& problem) {
    // Every report of one loss (error, end of stream, time-out) arrives under the same
    // generation; only the first one gets past this check.
    if (isStale(generation)) return;
    const quint64 next = ++m_generation;
    releaseSocket();
    const int lossesBefore = m_attempts++;
    const std::chrono::milliseconds delay = m_reconnectDelay(lossesBefore);
    qCInfo(lcSignaling).noquote() << "connection lost:" << problem << "retry in" << delay.count() << "ms";
    publish(m_state.copyWith(problem + u' ' + kRetrying, SignalingStatus::reconnecting, std::nullopt, true));
    arm(m_reconnectTimer, delay, [this, next] {
        if (!isStale(next)) openConnection(next);
    });
}

void SignalingService::releaseSocket() {
    m_turnRefreshTimer.stop();
    m_pendingRenewals = 0;
    failRenewal(kConnectionEnded, false);
    m_turn.reset();
    m_reconnectTimer.stop();
    m_registrationTimer.stop();
    m_pingTimer.stop();
    m_pingOutstanding = false;
    if (m_socket) {
        QWebSocket* socket = m_socket;
        m_socket = nullptr;
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        socket->deleteLater();
    }
}

bool SignalingService::send(const nlohmann::json& message) {
    if (m_state.status() != SignalingStatus::connected || !m_socket || !m_socket->isValid()) return false;
    if (!sendFrame(message)) {
        handleLoss(m_generation, kSendLost);
        return false;
    }
    return true;
}

void SignalingService::stop() {
    if (m_disposed) return;
    m_wanted = false;
    ++m_generation;
    releaseSocket();
    publish(SignalingState(SignalingStatus::disconnected, m_state.deviceId(), kDisconnected, false));
}

QCoro::Task<> SignalingService::disconnect() {
    stop();
    co_return;
}

void SignalingService::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    m_wanted = false;
    ++m_generation;
    releaseSocket();
    Q_EMIT messagesClosed();
}

std::optional<TurnCredentials> SignalingService::turnCredentials() const {
    if (!m_turn || m_turn->isExpired()) return std::nullopt;
    return m_turn;
}

QCoro::Task<std::optional<TurnCredentials>> SignalingService::freshTurnCredentials() {
    std::optional<TurnCredentials> result;
    if (m_turn && m_turn->isExpired()) {
        result = co_await refreshTurnCredentials();
    } else {
        result = turnCredentials();
    }
    co_return result;
}

Completion<std::optional<TurnCredentials>> SignalingService::startRenewal() {
    if (m_disposed || m_state.status() != SignalingStatus::connected) throw UserError(kOffline);
    if (m_renewal) return *m_renewal;

    Completion<std::optional<TurnCredentials>> renewal;
    m_renewal = renewal;
    m_turnRefreshTimer.stop();
    const quint64 generation = m_generation;
    arm(m_renewalTimeoutTimer, m_timing.renewalLimit, [this, generation] {
        if (!isStale(generation)) failRenewal(kRenewalTimedOut, true);
    });
    ++m_pendingRenewals;
    if (!send(Protocol::registerMessage(std::nullopt, std::nullopt))) failRenewal(kRenewalNotSent, true);
    return renewal;
}

QCoro::Task<std::optional<TurnCredentials>> SignalingService::refreshTurnCredentials() {
    const Completion<std::optional<TurnCredentials>> renewal = startRenewal();
    std::optional<TurnCredentials> result = co_await renewal;
    co_return result;
}

namespace {
// A background renewal's failure only reschedules (see failRenewal).
QCoro::Task<> renewIgnoringFailure(SignalingService* service) {
    try {
        co_await service->refreshTurnCredentials();
    } catch (...) {
    }
}
} // namespace

void SignalingService::renewInBackground() { renewIgnoringFailure(this); }

void SignalingService::scheduleTurnRefresh() {
    m_turnRefreshTimer.stop();
    if (!m_turn || m_state.status() != SignalingStatus::connected) return;
    const QDateTime fireAt = m_turn->expiresAt().addMSecs(-TurnRefreshSchedule::lead(m_turn->ttl()).count());
    const std::chrono::milliseconds wait(std::max<qint64>(QDateTime::currentDateTime().msecsTo(fireAt), 0));
    const quint64 generation = m_generation;
    if (wait > kLongestTimer) {
        arm(m_turnRefreshTimer, kLongestTimer, [this, generation] {
            if (!isStale(generation)) scheduleTurnRefresh();
        });
        return;
    }
    arm(m_turnRefreshTimer, wait, [this, generation] {
        if (!isStale(generation)) renewInBackground();
    });
}

void SignalingService::failRenewal(const QString& problem, bool retry) {
    m_renewalTimeoutTimer.stop();
    if (m_renewal) {
        auto running = *m_renewal;
        m_renewal.reset();
        running.reject(std::make_exception_ptr(UserError(problem)));
    }
    if (!retry || m_disposed || m_state.status() != SignalingStatus::connected || !m_turn) return;
    const quint64 generation = m_generation;
    arm(m_turnRefreshTimer, TurnRefreshSchedule::retryDelay(m_turn->ttl()), [this, generation] {
        if (!isStale(generation)) renewInBackground();
    });
}

} // namespace corvana
