// The data-channel half of SessionService: pings, quality requests, the host's control
// permission with its per-grant input token, and remote input in both directions.
#include "services/session/session_service.h"

#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"

#include "models/bounded_json.h"
#include "models/session_id.h"
#include "models/signaling_protocol.h"
#include "services/input/input_injector.h"
#include "services/session/control_messages.h"
#include "services/session/session_ports.h"

#include <QRegularExpression>

namespace corvana {

namespace {

constexpr qsizetype kMaxIdLength = 64;
constexpr qsizetype kMaxReasonLength = 512;

std::optional<QString> validId(const nlohmann::json& message) {
    const auto id = SignalingProtocol::textMember(message, "id");
    if (!id || id->size() > kMaxIdLength) return std::nullopt;
    return id;
}

// Outside the coroutines: GCC 12 destroys conditional-expression temporaries twice there.
QString controlChangedMessage(bool allowed) {
    if (allowed) return QStringLiteral("Remote control enabled.");
    return QStringLiteral("View only: the host disabled control.");
}

} // namespace

QString SessionService::nextCounterId() { return QString::number(++m_counter); }

QCoro::Task<> SessionService::sendControlMessage(nlohmann::ordered_json message) {
    auto alive = m_alive.token();
    try {
        co_await m_transport.send(QString::fromStdString(message.dump()));
    } catch (...) {
        if (alive && m_state.phase == SessionPhase::connected)
            endInBackground({QStringLiteral("The input channel closed. Reconnect to try again."), true});
    }
}

void SessionService::announceControlStatus() {
    nlohmann::ordered_json status = {{"type", "control_status"},
                             {"enabled", m_state.controlAllowed},
                             {"supported", m_state.controlSupported},
                             {"secureAttention", m_state.secureAttentionSupported},
                             {"reason", m_state.controlMessage.toStdString()},
                             {"token", nullptr}};
    if (m_inputToken) status["token"] = m_inputToken->toStdString();
    detach(sendControlMessage(std::move(status)), lcSession(), "Announcing the control status");
}

void SessionService::onIncomingData(const QString& text) {
    if (m_disposed || m_state.phase != SessionPhase::connected) return;
    std::optional<nlohmann::json> parsed = BoundedJson::parse(text.toStdString());
    if (!parsed || !parsed->is_object()) return;
    nlohmann::json& message = *parsed;
    const auto typeText = SignalingProtocol::textMember(message, "type");
    if (!typeText) return;
    const QString type = *typeText;
    const bool host = m_state.role == SessionRole::host;
    const QString peer = m_state.peerId.value_or(QString());

    if (type == u"control_status_request") {
        if (host) announceControlStatus();
        return;
    }
    if (type == u"control_status") {
        if (host) return;
        const auto enabled = message.find("enabled");
        const auto supported = message.find("supported");
        const auto reason = SignalingProtocol::textMember(message, "reason");
        if (enabled == message.end() || !enabled->is_boolean() || supported == message.end() ||
            !supported->is_boolean() || !reason || reason->size() > kMaxReasonLength)
            return;
        const bool isEnabled = enabled->get<bool>();
        const bool isSupported = supported->get<bool>();
        std::optional<QString> token;
        if (isEnabled) {
            token = SignalingProtocol::textMember(message, "token");
            if (!token || !SessionId::isValid(*token)) return;
        }
        const auto secure = message.find("secureAttention");
        m_inputToken = isEnabled && isSupported ? token : std::nullopt;
        SessionState next = m_state;
        next.controlAllowed = isEnabled && isSupported;
        next.controlSupported = isSupported;
        next.controlMessage = *reason;
        next.secureAttentionSupported = secure != message.end() && secure->is_boolean() && secure->get<bool>();
        publish(next);
        return;
    }
    if (type == u"input" || type == u"secure_attention") {
        if (!host || !m_state.controlAllowed || !m_inputToken) return;
        if (SignalingProtocol::textMember(message, "token") != m_inputToken) return;
        queueHostInput(std::move(message));
        return;
    }

    const auto id = validId(message);
    if (!id) return;
    if (type == u"quality") {
        if (!host) return;
        const auto quality = videoquality::parse(SignalingProtocol::textMember(message, "value").value_or(QString()));
        if (!quality) return;
        detach(applyQuality(*quality, *id, m_epoch), lcSession(), "Applying a quality request");
    } else if (type == u"quality_applied" || type == u"quality_error") {
        if (host || m_pendingQuality != *id) return;
        m_qualityTimer.stop();
        m_pendingQuality.reset();
        const auto value = videoquality::parse(SignalingProtocol::textMember(message, "value").value_or(QString()));
        SessionState next = m_state;
        next.qualityPending = false;
        if (type == u"quality_applied" && value) {
            next.quality = *value;
            next = next.withMessage(QStringLiteral("Quality set to %1.").arg(videoquality::preset(*value).label));
        } else {
            next = next.withMessage(QStringLiteral("The host could not apply that quality. Please try again."), true);
        }
        publish(next);
    } else if (type == u"ping") {
        SessionState next = m_state.withMessage(QStringLiteral("Ping received from %1.").arg(peer));
        next.pingsReceived += 1;
        publish(next);
        auto alive = m_alive.token();
        nlohmann::ordered_json pong = ControlMessages::pong(*id);
        [](SessionService* self, AliveGuard::Token alive, nlohmann::ordered_json pong) -> QCoro::Task<> {
            try {
                co_await self->m_transport.send(QString::fromStdString(pong.dump()));
            } catch (...) {
                if (alive && self->m_state.phase == SessionPhase::connected)
                    self->endInBackground(
                        {QStringLiteral("The data connection closed while replying to a ping."), true});
            }
        }(this, alive, std::move(pong));
    } else if (type == u"pong") {
        if (!m_outstandingPings.remove(*id)) return;
        SessionState next = m_state.withMessage(QStringLiteral("Pong received from %1. The data channel works.").arg(peer));
        next.pongsReceived += 1;
        publish(next);
    }
}

QCoro::Task<> SessionService::sendPing() {
    if (m_disposed || m_state.phase != SessionPhase::connected) co_return;
    if (m_outstandingPings.size() >= maxOutstandingPings) co_return;
    const QString id = nextCounterId();
    m_outstandingPings.insert(id);
    auto alive = m_alive.token();
    try {
        co_await m_transport.send(QString::fromStdString(ControlMessages::ping(id).dump()));
    } catch (...) {
        if (alive)
            endInBackground({QStringLiteral("The ping could not be sent because the data connection closed."), true});
        co_return;
    }
    if (alive && m_state.phase == SessionPhase::connected)
        publish(m_state.withMessage(QStringLiteral("Ping sent to %1.").arg(m_state.peerId.value_or(QString()))));
}

QCoro::Task<> SessionService::requestQuality(VideoQuality quality) {
    if (m_disposed || m_state.phase != SessionPhase::connected || m_state.role != SessionRole::viewer) co_return;
    const QString id = QStringLiteral("quality-") + nextCounterId();
    m_pendingQuality = id;
    m_qualityTimer.stop();
    SessionState pending = m_state;
    pending.qualityPending = true;
    pending.isError = false;
    publish(pending);

    auto alive = m_alive.token();
    const nlohmann::ordered_json request = ControlMessages::quality(videoquality::name(quality), id);
    try {
        co_await m_transport.send(QString::fromStdString(request.dump()));
    } catch (...) {
        if (!alive) co_return;
        if (m_pendingQuality == id) m_pendingQuality.reset();
        if (m_state.phase == SessionPhase::connected) {
            SessionState next = m_state.withMessage(QStringLiteral("The quality request could not be sent."), true);
            next.qualityPending = false;
            publish(next);
        }
        co_return;
    }
    if (!alive || m_pendingQuality != id || m_state.phase != SessionPhase::connected) co_return;
    QObject::disconnect(m_qualityTimeout);
    m_qualityTimeout = connect(&m_qualityTimer, &QTimer::timeout, this, [this, id] { onQualityTimeout(id); });
    m_qualityTimer.start(m_timing.quality);
}

void SessionService::onQualityTimeout(QString id) {
    if (m_disposed || m_pendingQuality != id) return;
    m_pendingQuality.reset();
    SessionState next = m_state.withMessage(QStringLiteral("The quality change was not confirmed. Please try again."), true);
    next.qualityPending = false;
    publish(next);
}

QCoro::Task<> SessionService::applyQuality(VideoQuality quality, QString id, quint64 epoch) {
    auto alive = m_alive.token();
    bool applied = true;
    try {
        co_await m_transport.setQuality(quality);
    } catch (...) {
        applied = false;
    }
    if (!alive || isStale(epoch) || m_state.phase != SessionPhase::connected) co_return;
    if (applied) {
        SessionState next = m_state;
        next.quality = quality;
        publish(next);
    }
    const nlohmann::ordered_json reply = ControlMessages::qualityReply(applied, id, videoquality::name(quality));
    try {
        co_await m_transport.send(QString::fromStdString(reply.dump()));
    } catch (...) {
    }
}

QCoro::Task<> SessionService::setAllowControl(bool allowed) {
    if (m_disposed || m_state.role != SessionRole::host || m_state.phase != SessionPhase::connected) co_return;
    if (allowed && !m_state.controlSupported) co_return;
    const quint64 generation = ++m_controlGeneration;
    const quint64 epoch = m_epoch;
    m_inputToken.reset();
    SessionState pending = m_state.withMessage(m_state.message, m_state.isError);
    pending.controlAllowed = false;
    pending.controlPending = true;
    pending.controlMessage = QStringLiteral("View only: updating host control permission.");
    publish(pending);
    announceControlStatus();

    auto alive = m_alive.token();
    auto injector = m_injector;
    const auto source = m_selectedSource;
    bool failed = false;
    auto prepare = [this, alive, injector, allowed, epoch, generation, source]() -> QCoro::Task<> {
        co_await injector->releaseAll();
        if (!allowed || !alive || epoch != m_epoch || generation != m_controlGeneration) co_return;
        if (injector->kind() != InjectorKind::windows && injector->kind() != InjectorKind::unsupported)
            co_await injector->refresh();
        if (!injector->canControl() || !source) throw std::runtime_error("control is not available");
        co_await injector->configure(*source);
    };
    try {
        co_await m_nativeQueue.enqueue(prepare);
    } catch (...) {
        failed = true;
    }
    if (!alive || m_disposed || epoch != m_epoch || generation != m_controlGeneration ||
        m_state.phase != SessionPhase::connected)
        co_return;
    if (failed) {
        co_await controlFailure(std::nullopt, false);
        co_return;
    }
    if (allowed) m_inputToken = SessionId::generate();
    SessionState next = m_state;
    next.controlAllowed = allowed;
    next.controlPending = false;
    next.controlMessage = controlChangedMessage(allowed);
    publish(next);
    announceControlStatus();
}

void SessionService::controlFailureInBackground(std::optional<QString> reason, bool permissionChange) {
    detach(controlFailure(std::move(reason), permissionChange), lcSession(), "Withdrawing control");
}

QCoro::Task<> SessionService::controlFailure(std::optional<QString> reason, bool permissionChange) {
    m_inputToken.reset();
    ++m_controlGeneration;
    if (!permissionChange) m_controlFailureLatch = true;
    auto injector = m_injector;
    auto releaseQuietly = [injector]() -> QCoro::Task<> {
        try {
            co_await injector->releaseAll();
        } catch (...) {
        }
    };
    detach(m_nativeQueue.enqueue(releaseQuietly), lcSession(), "Releasing held input");
    SessionState next = m_state;
    next.controlAllowed = false;
    next.controlPending = false;
    next.controlSupported = false;
    next.secureAttentionSupported = false;
    next.controlMessage = reason.value_or(m_injector->failureMessage());
    publish(next);
    announceControlStatus();
    co_return;
}

void SessionService::queueHostInput(nlohmann::json message) {
    if (m_hostInFlight >= maxInputsInFlight) {
        controlFailureInBackground(std::nullopt);
        return;
    }
    ++m_hostInFlight;
    detach(runHostInput(std::move(message), m_epoch, *m_inputToken), lcSession(), "Injecting remote input");
}

QCoro::Task<> SessionService::runHostInput(nlohmann::json message, quint64 epoch, QString token) {
    auto alive = m_alive.token();
    auto injector = m_injector;
    bool failed = false;
    auto step = [this, alive, injector, message, epoch, token]() -> QCoro::Task<> {
        if (!alive || m_disposed || epoch != m_epoch || m_inputToken != token || !m_state.controlAllowed) co_return;
        if (SignalingProtocol::typeOf(message) != u"input") co_return; // secure attention: no action here
        const auto input = RemoteInput::parse(message);
        if (input) co_await injector->inject(*input);
    };
    try {
        co_await m_nativeQueue.enqueue(step);
    } catch (...) {
        failed = true;
    }
    if (!alive) co_return;
    --m_hostInFlight;
    if (failed && epoch == m_epoch && m_inputToken == token && m_state.phase == SessionPhase::connected)
        co_await controlFailure(std::nullopt, false);
}

QCoro::Task<> SessionService::sendInput(RemoteInput input) {
    if (m_disposed || m_state.phase != SessionPhase::connected || m_state.role != SessionRole::viewer ||
        !m_state.controlAllowed || !m_inputToken)
        co_return;
    if (m_viewerPending >= maxInputsInFlight) {
        co_await endSession({QStringLiteral("The input connection is too slow. Reconnect to try again."), true});
        co_return;
    }
    ++m_viewerPending;
    const QString token = *m_inputToken;
    const quint64 epoch = m_epoch;
    auto alive = m_alive.token();
    auto step = [this, alive, input, token, epoch]() -> QCoro::Task<> {
        struct Uncount {
            SessionService* self;
            AliveGuard::Token alive;
            ~Uncount() {
                if (alive) --self->m_viewerPending;
            }
        } uncount{this, alive};
        if (!alive || m_disposed || epoch != m_epoch || m_inputToken != token ||
            m_state.phase != SessionPhase::connected)
            co_return;
        co_await sendControlMessage(input.toJson(token));
    };
    co_await m_viewerSendChain.enqueue(step);
}

QCoro::Task<> SessionService::sendSecureAttention() {
    if (m_disposed || m_state.role != SessionRole::viewer || m_state.phase != SessionPhase::connected ||
        !m_state.controlAllowed || !m_state.secureAttentionSupported || !m_inputToken)
        co_return;
    co_await sendControlMessage(ControlMessages::secureAttention(*m_inputToken));
}

} // namespace corvana
