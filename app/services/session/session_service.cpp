#include "services/session/session_service.h"

#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"

#include "models/device_id.h"
#include "models/session_id.h"
#include "models/signaling_protocol.h"
#include "services/input/host_capabilities_service.h"
#include "services/input/input_injector.h"
#include "services/input/unsupported_input_injector.h"
#include "services/session/control_messages.h"
#include "services/session/session_ports.h"

namespace corvana {

namespace {

namespace Proto = SignalingProtocol;

const QString kCannotProcess = QStringLiteral("The connection message could not be processed. Please try again.");
const QString kCaptureFailed =
    QStringLiteral("Screen sharing could not start. Check screen-recording permission and try again.");

QString text(const nlohmann::json& message, const char* key) {
    return Proto::textMember(message, key).value_or(QString());
}

bool hasMember(const nlohmann::json& message, const char* key) {
    return message.is_object() && message.contains(key);
}

// Ending requests are built in plain functions: GCC 12 destroys the temporaries of a
// conditional expression twice inside a coroutine body.
QString reasonOrUserEnded(const QString& reason) {
    return reason.isEmpty() ? QStringLiteral("user_ended") : reason;
}

} // namespace

SessionService::SessionService(SignalingPort& signaling, MediaTransport& transport,
                               std::shared_ptr<InputInjector> injector, HostCapabilitiesService* capabilities,
                               Callbacks callbacks, std::unique_ptr<PasswordGuard> guard, QObject* parent)
    : QObject(parent), m_signaling(signaling), m_transport(transport),
      m_injector(injector ? std::move(injector) : std::make_shared<UnsupportedInputInjector>()),
      m_capabilities(capabilities), m_callbacks(std::move(callbacks)),
      m_guard(guard ? std::move(guard) : std::make_unique<PasswordGuard>()),
      m_control(*this, m_transport, m_injector, m_nativeQueue) {
    m_phaseTimer.setSingleShot(true);
    m_transportEndTimer.setSingleShot(true);
    m_subscriptions << connect(&m_signaling, &SignalingPort::message, this, &SessionService::onSignalingMessage);
    m_subscriptions << connect(&m_signaling, &SignalingPort::changed, this, &SessionService::onSignalingChanged);
    m_subscriptions << connect(&m_transport, &MediaTransport::outgoingSignal, this,
                               &SessionService::onTransportSignal);
    m_subscriptions << connect(&m_transport, &MediaTransport::incomingData, &m_control, &SessionControl::onIncomingData);
    m_subscriptions << connect(&m_transport, &MediaTransport::changed, this, &SessionService::onTransportChanged);
    if (m_capabilities) {
        m_subscriptions << connect(m_capabilities, &HostCapabilitiesService::changed, this,
                                   &SessionService::onCapabilitiesChanged);
    }
}

SessionService::~SessionService() {
    for (const auto& connection : m_subscriptions) QObject::disconnect(connection);
}

InputInjector& SessionService::injector() const { return *m_injector; }

SessionService::EndRequest SessionService::rejectedEnd(const QString& reason) {
    const QString shown =
        Proto::rejectReasonMessage(reason).value_or(QStringLiteral("The host rejected your connection request."));
    return {shown, true, false, reasonOrUserEnded(reason)};
}

SessionService::EndRequest SessionService::byeEnd(const QString& reason) {
    return {Proto::byeReasonMessage(reason), false, false, reasonOrUserEnded(reason)};
}

QString SessionService::initialControlMessage(bool supported) const {
    if (supported) return QStringLiteral("View only: enable Allow control to grant keyboard and mouse access.");
    return m_injector->unavailableReason();
}

void SessionService::publish(SessionState next) {
    if (m_disposed) return;
    m_state = std::move(next);
    Q_EMIT changed();
}

QCoro::Task<> SessionService::releaseInjector() {
    auto injector = m_injector;
    auto release = [injector]() { return injector->releaseAll(); };
    co_await m_nativeQueue.enqueue(release);
}

bool SessionService::sendSessionMessage(nlohmann::json message) {
    message["targetId"] = m_state.peerId.value_or(QString()).toStdString();
    message["sessionId"] = m_state.sessionId.value_or(QString()).toStdString();
    return m_signaling.send(message);
}

void SessionService::armPhaseTimer(std::chrono::milliseconds duration, const QString& message) {
    m_phaseTimer.stop();
    QObject::disconnect(m_phaseTimeout);
    const quint64 epoch = m_epoch;
    m_phaseTimeout = connect(&m_phaseTimer, &QTimer::timeout, this, [this, epoch, message] {
        if (epoch != m_epoch || m_disposed || m_state.phase == SessionPhase::idle) return;
        endInBackground({message, true, true, QStringLiteral("timeout")});
    });
    m_phaseTimer.start(duration);
}

void SessionService::enterNegotiation() {
    m_phaseTimer.stop();
    publish(m_state.withPhase(SessionPhase::negotiating, QStringLiteral("Connecting the screen stream…")));
    armPhaseTimer(m_timing.negotiation,
                  QStringLiteral("The screen connection timed out. Check the network or server relay configuration."));
}

// ---------------------------------------------------------------------------------------------
// Viewer

bool SessionService::requestConnection(const QString& targetId, const QString& password) {
    if (m_disposed || m_state.phase != SessionPhase::idle) return false;
    auto refuse = [this](const QString& message) {
        SessionState next = SessionState::initial();
        next.message = message;
        next.isError = true;
        publish(next);
        return false;
    };
    if (m_signaling.status() != SignalingStatus::connected)
        return refuse(QStringLiteral("Wait for the signaling server to come online."));
    if (!DeviceId::matchesPattern(targetId) || targetId == m_signaling.deviceId())
        return refuse(QStringLiteral("Enter the nine-digit ID of another device."));
    if (password.isEmpty() || password.size() > PasswordGuard::maxCandidateLength)
        return refuse(QStringLiteral("Enter the other device’s session password."));

    ++m_epoch;
    SessionState next = SessionState::initial();
    next.phase = SessionPhase::requesting;
    next.role = SessionRole::viewer;
    next.peerId = targetId;
    next.sessionId = SessionId::generate();
    next.message = QStringLiteral("Waiting for device %1 to approve your request…").arg(targetId);
    publish(next);

    nlohmann::json request = {{"type", Proto::typeConnectRequest}, {"password", password.toStdString()}};
    if (sendSessionMessage(request)) {
        armPhaseTimer(m_timing.request, QStringLiteral("The device did not respond in time. Please try again."));
        return true;
    }
    endInBackground({QStringLiteral("The request could not be sent. Check your server connection."), true, false});
    return false;
}

QCoro::Task<> SessionService::handleViewerAccept(nlohmann::json message) {
    const quint64 epoch = m_epoch;
    auto alive = m_alive.token();
    std::optional<TurnCredentials> turn;
    if (hasMember(message, "turn"))
        turn = TurnCredentials::fromJson(message["turn"]);
    else
        turn = co_await m_signaling.freshTurnCredentials();
    if (!alive || isStale(epoch)) co_return;
    enterNegotiation();
    co_await m_transport.start(true, *m_state.sessionId, turn, std::nullopt);
    if (!alive || isStale(epoch)) co_return;
    onTransportChanged();
}

// ---------------------------------------------------------------------------------------------
// Message intake

void SessionService::onSignalingMessage(const nlohmann::json& message) {
    if (m_disposed) return;
    auto alive = m_alive.token();
    m_messageQueue.enqueue([this, alive, message]() -> QCoro::Task<> {
        if (!alive || m_disposed) co_return;
        try {
            co_await handleMessage(message);
        } catch (...) {
            if (alive && !m_disposed) endInBackground({kCannotProcess, true});
        }
    });
}

QCoro::Task<> SessionService::handleMessage(nlohmann::json message) {
    const std::string type = Proto::typeOf(message).toStdString();
    if (type == Proto::typeConnectRequest) {
        co_await handleConnectRequest(std::move(message));
        co_return;
    }
    if (m_state.phase == SessionPhase::idle || m_state.phase == SessionPhase::disconnecting) co_return;
    if (Proto::textMember(message, "sessionId") != m_state.sessionId) co_return;

    if (type == Proto::typeError) {
        if (Proto::textMember(message, "targetId") == m_state.peerId) {
            const auto routed = Proto::textMember(message, "message");
            endInBackground({routed.value_or(QStringLiteral("The server could not route this request.")), true, false});
        }
        co_return;
    }
    if (Proto::textMember(message, "fromId") != m_state.peerId) co_return;

    const bool viewer = m_state.role == SessionRole::viewer;
    if (type == Proto::typeAccept) {
        if (m_state.phase == SessionPhase::requesting && viewer) co_await handleViewerAccept(std::move(message));
    } else if (type == Proto::typeReject) {
        if (m_state.phase == SessionPhase::requesting) {
            const EndRequest end = rejectedEnd(text(message, "reason"));
            endInBackground(end);
        }
    } else if (type == Proto::typeBye) {
        const EndRequest end = byeEnd(text(message, "reason"));
        endInBackground(end);
    } else if ((type == Proto::typeOffer && !viewer) || (type == Proto::typeAnswer && viewer) ||
               type == Proto::typeCandidate) {
        if (m_state.phase == SessionPhase::negotiating || m_state.phase == SessionPhase::connected)
            co_await m_transport.handleSignal(std::move(message));
    }
}

// ---------------------------------------------------------------------------------------------
// Host

QCoro::Task<> SessionService::handleConnectRequest(nlohmann::json message) {
    const auto fromId = Proto::textMember(message, "fromId");
    if (!fromId || !DeviceId::matchesPattern(*fromId)) co_return;

    const auto sessionId = Proto::textMember(message, "sessionId");
    if (!sessionId || !SessionId::isValid(*sessionId)) {
        nlohmann::json refusal = ControlMessages::withReason(Proto::typeReject, QStringLiteral("invalid_request"));
        refusal["targetId"] = fromId->toStdString();
        m_signaling.send(refusal);
        co_return;
    }

    const nlohmann::json password = message.contains("password") ? message["password"] : nlohmann::json();
    const PasswordDecision decision = m_guard->check(password, m_callbacks.readPassword());
    auto reply = [&](const QString& reason, std::optional<int> retryAfter) {
        nlohmann::json out = ControlMessages::withReason(Proto::typeReject, reason);
        out["targetId"] = fromId->toStdString();
        out["sessionId"] = sessionId->toStdString();
        if (retryAfter) out["retryAfterSeconds"] = *retryAfter;
        m_signaling.send(out);
    };
    if (!decision.allowed) {
        reply(decision.reason, decision.retryAfterSeconds);
        if (m_state.phase == SessionPhase::idle) {
            SessionState next = SessionState::initial();
            next.isError = true;
            next.message = decision.reason == u"locked_out"
                               ? QStringLiteral("Incoming connections are locked for five minutes after five "
                                                "incorrect passwords.")
                               : QStringLiteral("A connection request was rejected because its password was incorrect.");
            publish(next);
        }
        co_return;
    }
    if (m_state.phase != SessionPhase::idle) {
        reply(QStringLiteral("busy"), std::nullopt);
        co_return;
    }

    // A malformed object fails the handling and ends with the processing message.
    const bool absent = !message.contains("turn");
    std::optional<TurnCredentials> turn = absent ? std::nullopt : TurnCredentials::fromJson(message["turn"]);
    ++m_epoch;
    m_hostTurn = std::move(turn);
    m_requestHadNoTurn = absent;

    SessionState next = SessionState::initial();
    next.phase = SessionPhase::awaitingApproval;
    next.role = SessionRole::host;
    next.peerId = *fromId;
    next.sessionId = *sessionId;
    next.message = QStringLiteral("Password verified. Device %1 is waiting for your approval.").arg(*fromId);
    publish(next);
    armPhaseTimer(m_timing.approval, QStringLiteral("The incoming request expired before it was approved."));
}

QCoro::Task<> SessionService::accept(PickScreen pickScreen) {
    if (m_disposed || m_state.phase != SessionPhase::awaitingApproval) co_return;
    co_await runAccept(std::move(pickScreen), m_epoch);
}

QCoro::Task<> SessionService::refreshCapabilities() {
    if (m_capabilities)
        co_await m_capabilities->refresh();
    else
        co_await m_injector->refresh();
}

QCoro::Task<> SessionService::runAccept(PickScreen pickScreen, quint64 epoch) {
    auto alive = m_alive.token();
    auto stale = [&] { return !alive || isStale(epoch); };
    m_approved = true;
    m_acceptedSent = false;
    publish(m_state.withPhase(SessionPhase::selectingScreen, QStringLiteral("Choose the monitor to share.")));
    armPhaseTimer(m_timing.screenSelection, QStringLiteral("Screen selection timed out."));

    try {
        co_await refreshCapabilities();
        if (stale()) co_return;
        if (!m_injector->canCapture()) {
            endInBackground({QStringLiteral("Screen Recording access is required. Use Host capabilities to grant it, "
                                            "then reopen Corvana if macOS requests it."),
                             true, true, QStringLiteral("capture_permission_required")});
            co_return;
        }

        std::vector<ScreenSource> sources = co_await m_transport.screenSources();
        if (stale()) co_return;
        if (sources.empty()) {
            endInBackground({QStringLiteral("No shareable monitors were found. Check the display connection and "
                                            "screen-recording permission."),
                             true, true, QStringLiteral("capture_failed")});
            co_return;
        }
        std::optional<ScreenSource> chosen;
        if (sources.size() == 1)
            chosen = sources.front();
        else
            chosen = co_await pickScreen(sources);
        if (stale()) co_return;
        if (!chosen) {
            endInBackground({QStringLiteral("Screen sharing was cancelled."), false, true,
                             QStringLiteral("capture_cancelled")});
            co_return;
        }

        bool supported = m_injector->canControl();
        QString controlMessage = initialControlMessage(supported);
        m_selectedSource = chosen;
        m_control.sessionPrepared();
        if (supported) {
            auto injector = m_injector;
            const ScreenSource source = *chosen;
            auto configure = [injector, source]() { return injector->configure(source); };
            try {
                co_await m_nativeQueue.enqueue(configure);
            } catch (...) {
                supported = false;
                controlMessage = m_injector->failureMessage();
            }
            if (stale()) co_return;
        }

        SessionState next = m_state;
        next.controlSupported = supported;
        next.controlAllowed = false;
        next.secureAttentionSupported = false;
        next.controlMessage = controlMessage;
        publish(next);

        enterNegotiation();

        SessionState sharing = m_state.withMessage(QStringLiteral("Preparing screen sharing…"));
        sharing.showSharingBanner = true;
        publish(sharing);
        try {
            // Sharing with nothing on screen saying so is never allowed.
            if (!m_callbacks.beginHostSharing) throw std::runtime_error("no sharing indicator");
            co_await m_callbacks.beginHostSharing();
        } catch (...) {
            if (stale()) co_return;
            endInBackground({QStringLiteral("The visible sharing indicator could not be prepared. Check the tray and "
                                            "window setup, then try again."),
                             true, true, QStringLiteral("indicator_failed")});
            co_return;
        }
        if (stale()) co_return;

        std::optional<TurnCredentials> turn;
        if (m_requestHadNoTurn) {
            turn = co_await m_signaling.freshTurnCredentials();
        } else {
            turn = m_hostTurn;
            if (turn && turn->isExpired()) turn = co_await m_signaling.refreshTurnCredentials();
        }
        if (stale()) co_return;

        co_await m_transport.start(false, *m_state.sessionId, turn, *chosen);
        if (stale()) co_return;
        if (m_transport.status() == WebRtcStatus::failed) co_return;

        if (sendSessionMessage(ControlMessages::typeOnly(Proto::typeAccept))) {
            m_acceptedSent = true;
        } else {
            endInBackground({QStringLiteral("The approval could not be sent. Please try again."), true, false});
        }
        onTransportChanged();
    } catch (...) {
        if (stale()) co_return;
        endInBackground({kCaptureFailed, true, true, QStringLiteral("capture_failed")});
    }
}

QCoro::Task<> SessionService::reject() {
    if (m_disposed || m_state.phase != SessionPhase::awaitingApproval) co_return;
    co_await endSession({QStringLiteral("You rejected the incoming connection."), false, true,
                         QStringLiteral("declined")});
}

void SessionService::passwordRegenerated() {
    if (m_state.phase != SessionPhase::awaitingApproval && m_state.phase != SessionPhase::selectingScreen) return;
    endInBackground({QStringLiteral("The pending request was cancelled because you changed the password."), false,
                     true, QStringLiteral("password_changed")});
}

// ---------------------------------------------------------------------------------------------
// Transport, signaling and capability changes

void SessionService::onTransportSignal(const nlohmann::json& message) {
    if (m_disposed) return;
    if (Proto::textMember(message, "sessionId") != m_state.sessionId) return;
    if (m_state.phase != SessionPhase::negotiating && m_state.phase != SessionPhase::connected) return;
    if (!sendSessionMessage(message))
        endInBackground({QStringLiteral("The signaling connection was lost."), true, false});
}

void SessionService::onTransportChanged() {
    if (m_disposed || m_state.phase == SessionPhase::idle || m_state.phase == SessionPhase::disconnecting) return;
    if (m_state.role == SessionRole::host && m_state.sharing != m_transport.hasLocalStream()) {
        SessionState next = m_state;
        next.sharing = m_transport.hasLocalStream();
        publish(next);
    }
    const WebRtcStatus status = m_transport.status();
    if (status == WebRtcStatus::connected && m_state.phase == SessionPhase::negotiating) {
        m_phaseTimer.stop();
        publish(m_state.withPhase(SessionPhase::connected,
                                  QStringLiteral("Connected to %1. Screen sharing is active.")
                                      .arg(m_state.peerId.value_or(QString()))));
        m_control.sessionConnected();
    } else if (status == WebRtcStatus::failed) {
        const QString message = m_transport.error().value_or(QStringLiteral("The data connection ended."));
        if (m_state.phase != SessionPhase::connected) {
            endInBackground({message, true});
            return;
        }
        if (m_transportEndTimer.isActive()) return;
        const quint64 epoch = m_epoch;
        QObject::disconnect(m_transportEnd);
        m_transportEnd = connect(&m_transportEndTimer, &QTimer::timeout, this, [this, epoch, message] {
            // A bye in the meantime has ended the session with its own reason.
            if (epoch != m_epoch || m_disposed || m_state.phase == SessionPhase::idle) return;
            endInBackground({message, true});
        });
        m_transportEndTimer.start(m_timing.peerEndGrace);
    }
}

void SessionService::onSignalingChanged() {
    if (m_disposed || m_state.phase == SessionPhase::idle) return;
    if (m_signaling.status() == SignalingStatus::connected) return;
    endInBackground({QStringLiteral("The server connection was lost. The session ended; reconnect explicitly to "
                                    "try again."),
                     true, false});
}

void SessionService::onCapabilitiesChanged() {
    if (m_disposed || !m_capabilities || m_capabilities->busy()) return;
    if (m_state.role != SessionRole::host || m_state.phase != SessionPhase::connected) return;
    if (!m_injector->canCapture()) {
        endInBackground({QStringLiteral("Screen Recording access was removed or could not be verified. Screen "
                                        "sharing has ended."),
                         true});
        return;
    }
    if (!m_injector->canControl() && (m_state.controlSupported || m_state.controlAllowed)) {
        m_control.withdrawInBackground(m_injector->unavailableReason(), true);
    } else if (m_injector->canControl() && !m_state.controlSupported && !m_control.failureLatched()) {
        SessionState next = m_state;
        next.controlSupported = true;
        next.controlMessage = QStringLiteral("View only: permission is available. Enable Allow control to grant access.");
        publish(next);
        m_control.announceStatus();
    }
}

// ---------------------------------------------------------------------------------------------
// Ending

QCoro::Task<> SessionService::disconnect() {
    if (m_disposed) co_return;
    if (m_state.phase == SessionPhase::idle) {
        co_await m_transport.close();
        co_return;
    }
    co_await endSession({QStringLiteral("Disconnected. No screen is being shared.")});
}

void SessionService::endInBackground(const EndRequest& request) {
    qCInfo(lcSession) << "ending the session:" << request.reason;
    detach(endSession(request), lcSession(), "Ending the session");
}

QCoro::Task<> SessionService::endSession(EndRequest request) {
    if (m_disposed) co_return;
    auto start = [this, request]() { return runEnd(request); };
    co_await m_ending.run(start);
}

QCoro::Task<> SessionService::runEnd(EndRequest request) {
    auto alive = m_alive.token();
    const bool regenerate = m_state.role == SessionRole::host && m_approved;
    std::optional<QString> reconnectId;
    if (m_state.role == SessionRole::viewer) reconnectId = m_state.peerId;
    const bool indicatorRequested = m_state.showSharingBanner;

    if (request.notifyPeer && m_state.phase != SessionPhase::idle) {
        const bool bye = m_state.role == SessionRole::viewer || m_acceptedSent;
        sendSessionMessage(ControlMessages::withReason(bye ? Proto::typeBye : Proto::typeReject, request.reason));
    }

    ++m_epoch;
    m_control.reset();
    m_phaseTimer.stop();
    m_transportEndTimer.stop();

    SessionState stopping = m_state.withPhase(SessionPhase::disconnecting, QStringLiteral("Stopping screen sharing…"));
    stopping.qualityPending = false;
    stopping.controlAllowed = false;
    stopping.controlPending = false;
    publish(stopping);

    try {
        co_await releaseInjector();
    } catch (...) {
    }
    if (!alive) co_return;

    try {
        co_await m_transport.close();
        if (!alive) co_return;
        if (indicatorRequested && m_callbacks.endHostSharing) co_await m_callbacks.endHostSharing();
        if (!alive) co_return;
        if (regenerate && m_callbacks.regeneratePassword) m_callbacks.regeneratePassword();
        m_approved = false;
        m_acceptedSent = false;
        m_hostTurn.reset();
        m_requestHadNoTurn = false;
        m_selectedSource.reset();
        SessionState idle = SessionState::initial();
        idle.reconnectId = reconnectId;
        idle.message = request.message;
        idle.isError = request.isError;
        publish(idle);
    } catch (...) {
        if (!alive) co_return;
        publish(m_state.withMessage(QStringLiteral("Screen sharing could not be stopped. Retry Disconnect or quit "
                                                   "Corvana."),
                                    true));
    }
}

void SessionService::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    m_hostTurn.reset();
    m_control.reset();
    auto injector = m_injector;
    auto release = m_nativeQueue.enqueue([injector]() -> QCoro::Task<> {
        try {
            co_await injector->releaseAll();
        } catch (...) {
        }
    });
    detach(std::move(release), lcSession(), "Releasing held input at disposal");
    ++m_epoch;
    m_phaseTimer.stop();
    m_transportEndTimer.stop();
    for (const auto& connection : m_subscriptions) QObject::disconnect(connection);
    m_subscriptions.clear();
    detach(m_transport.close(), lcSession(), "Closing the transport at disposal");
}

} // namespace corvana
