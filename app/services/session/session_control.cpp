#include "services/session/session_control.h"

#include "models/bounded_json.h"
#include "models/session_id.h"
#include "models/signaling_protocol.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "services/input/input_injector.h"
#include "services/session/control_messages.h"
#include "services/session/session_ports.h"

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

SessionControl::SessionControl(SessionControlOwner& owner, MediaTransport& transport,
                               std::shared_ptr<InputInjector> injector, SerialQueue& nativeQueue, QObject* parent)
    : QObject(parent), m_owner(owner), m_transport(transport), m_injector(std::move(injector)),
      m_nativeQueue(nativeQueue) {
    m_qualityTimer.setSingleShot(true);
}

QString SessionControl::nextCounterId() { return QString::number(++m_counter); }

void SessionControl::sessionConnected() {
    if (m_owner.state().role == SessionRole::viewer) {
        detach(requestQuality(VideoQuality::medium), lcSession(), "The first quality request");
        detach(send(ControlMessages::typeOnly("control_status_request")), lcSession(), "The control status request");
    } else {
        announceStatus();
    }
}

void SessionControl::sessionPrepared() {
    m_failureLatch = false;
    m_inputToken.reset();
}

void SessionControl::reset() {
    ++m_generation;
    m_inputToken.reset();
    m_qualityTimer.stop();
    m_pendingQuality.reset();
    m_outstandingPings.clear();
    m_failureLatch = false;
}

QCoro::Task<> SessionControl::send(nlohmann::ordered_json message) {
    auto alive = m_alive.token();
    try {
        co_await m_transport.send(QString::fromStdString(message.dump()));
    } catch (...) {
        if (alive && isConnected())
            m_owner.endWithError(QStringLiteral("The input channel closed. Reconnect to try again."));
    }
}

void SessionControl::announceStatus() {
    const SessionState& state = m_owner.state();
    nlohmann::ordered_json status = {{"type", "control_status"},
                                     {"enabled", state.controlAllowed},
                                     {"supported", state.controlSupported},
                                     {"secureAttention", state.secureAttentionSupported},
                                     {"reason", state.controlMessage.toStdString()},
                                     {"token", nullptr}};
    if (m_inputToken) status["token"] = m_inputToken->toStdString();
    detach(send(std::move(status)), lcSession(), "Announcing the control status");
}

void SessionControl::onIncomingData(const QString& text) {
    if (m_owner.isDisposed() || !isConnected()) return;
    std::optional<nlohmann::json> parsed = BoundedJson::parse(text.toStdString());
    if (!parsed || !parsed->is_object()) return;
    nlohmann::json& message = *parsed;
    const auto typeText = SignalingProtocol::textMember(message, "type");
    if (!typeText) return;
    const QString type = *typeText;
    const bool host = m_owner.state().role == SessionRole::host;

    if (type == u"control_status_request") {
        if (host) announceStatus();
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
        SessionState next = m_owner.state();
        next.controlAllowed = isEnabled && isSupported;
        next.controlSupported = isSupported;
        next.controlMessage = *reason;
        next.secureAttentionSupported = secure != message.end() && secure->is_boolean() && secure->get<bool>();
        m_owner.publish(next);
        return;
    }
    if (type == u"input" || type == u"secure_attention") {
        if (!host || !m_owner.state().controlAllowed || !m_inputToken) return;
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
        detach(applyQuality(*quality, *id, m_owner.epoch()), lcSession(), "Applying a quality request");
    } else if (type == u"quality_applied" || type == u"quality_error") {
        if (!host) onQualityReply(type, *id, message);
    } else if (type == u"ping") {
        onPing(*id);
    } else if (type == u"pong") {
        if (!m_outstandingPings.remove(*id)) return;
        const QString peer = m_owner.state().peerId.value_or(QString());
        SessionState next =
            m_owner.state().withMessage(QStringLiteral("Pong received from %1. The data channel works.").arg(peer));
        next.pongsReceived += 1;
        m_owner.publish(next);
    }
}

void SessionControl::onQualityReply(const QString& type, const QString& id, const nlohmann::json& message) {
    if (m_pendingQuality != id) return;
    m_qualityTimer.stop();
    m_pendingQuality.reset();
    const auto value = videoquality::parse(SignalingProtocol::textMember(message, "value").value_or(QString()));
    SessionState next = m_owner.state();
    next.qualityPending = false;
    if (type == u"quality_applied" && value) {
        next.quality = *value;
        next = next.withMessage(QStringLiteral("Quality set to %1.").arg(videoquality::preset(*value).label));
    } else {
        next = next.withMessage(QStringLiteral("The host could not apply that quality. Please try again."), true);
    }
    m_owner.publish(next);
}

void SessionControl::onPing(const QString& id) {
    const QString peer = m_owner.state().peerId.value_or(QString());
    SessionState next = m_owner.state().withMessage(QStringLiteral("Ping received from %1.").arg(peer));
    next.pingsReceived += 1;
    m_owner.publish(next);
    auto reply = [](SessionControl* self, AliveGuard::Token alive, nlohmann::ordered_json pong) -> QCoro::Task<> {
        try {
            co_await self->m_transport.send(QString::fromStdString(pong.dump()));
        } catch (...) {
            if (alive && self->isConnected())
                self->m_owner.endWithError(QStringLiteral("The data connection closed while replying to a ping."));
        }
    };
    detach(reply(this, m_alive.token(), ControlMessages::pong(id)), lcSession(), "Answering a ping");
}

QCoro::Task<> SessionControl::sendPing() {
    if (m_owner.isDisposed() || !isConnected()) co_return;
    if (m_outstandingPings.size() >= maxOutstandingPings) co_return;
    const QString id = nextCounterId();
    m_outstandingPings.insert(id);
    auto alive = m_alive.token();
    try {
        co_await m_transport.send(QString::fromStdString(ControlMessages::ping(id).dump()));
    } catch (...) {
        if (alive) m_owner.endWithError(QStringLiteral("The ping could not be sent because the data connection closed."));
        co_return;
    }
    if (alive && isConnected()) {
        const QString peer = m_owner.state().peerId.value_or(QString());
        m_owner.publish(m_owner.state().withMessage(QStringLiteral("Ping sent to %1.").arg(peer)));
    }
}

QCoro::Task<> SessionControl::requestQuality(VideoQuality quality) {
    if (m_owner.isDisposed() || !isConnected() || m_owner.state().role != SessionRole::viewer) co_return;
    const QString id = QStringLiteral("quality-") + nextCounterId();
    m_pendingQuality = id;
    m_qualityTimer.stop();
    SessionState pending = m_owner.state();
    pending.qualityPending = true;
    pending.isError = false;
    m_owner.publish(pending);

    auto alive = m_alive.token();
    const nlohmann::ordered_json request = ControlMessages::quality(videoquality::name(quality), id);
    try {
        co_await m_transport.send(QString::fromStdString(request.dump()));
    } catch (...) {
        if (!alive) co_return;
        if (m_pendingQuality == id) m_pendingQuality.reset();
        if (isConnected()) {
            SessionState next =
                m_owner.state().withMessage(QStringLiteral("The quality request could not be sent."), true);
            next.qualityPending = false;
            m_owner.publish(next);
        }
        co_return;
    }
    if (!alive || m_pendingQuality != id || !isConnected()) co_return;
    QObject::disconnect(m_qualityTimeoutConnection);
    m_qualityTimeoutConnection =
        connect(&m_qualityTimer, &QTimer::timeout, this, [this, id] { onQualityTimeout(id); });
    m_qualityTimer.start(m_qualityTimeout);
}

void SessionControl::onQualityTimeout(QString id) {
    if (m_owner.isDisposed() || m_pendingQuality != id) return;
    m_pendingQuality.reset();
    SessionState next =
        m_owner.state().withMessage(QStringLiteral("The quality change was not confirmed. Please try again."), true);
    next.qualityPending = false;
    m_owner.publish(next);
}

QCoro::Task<> SessionControl::applyQuality(VideoQuality quality, QString id, quint64 epoch) {
    auto alive = m_alive.token();
    bool applied = true;
    try {
        co_await m_transport.setQuality(quality);
    } catch (...) {
        applied = false;
    }
    if (!alive || isStale(epoch) || !isConnected()) co_return;
    if (applied) {
        SessionState next = m_owner.state();
        next.quality = quality;
        m_owner.publish(next);
    }
    const nlohmann::ordered_json reply = ControlMessages::qualityReply(applied, id, videoquality::name(quality));
    try {
        co_await m_transport.send(QString::fromStdString(reply.dump()));
    } catch (...) {
    }
}

QCoro::Task<> SessionControl::setAllowControl(bool allowed) {
    const SessionState& state = m_owner.state();
    if (m_owner.isDisposed() || state.role != SessionRole::host || !isConnected()) co_return;
    if (allowed && !state.controlSupported) co_return;
    const quint64 generation = ++m_generation;
    const quint64 epoch = m_owner.epoch();
    m_inputToken.reset();
    SessionState pending = state.withMessage(state.message, state.isError);
    pending.controlAllowed = false;
    pending.controlPending = true;
    pending.controlMessage = QStringLiteral("View only: updating host control permission.");
    m_owner.publish(pending);
    announceStatus();

    auto alive = m_alive.token();
    auto injector = m_injector;
    const auto source = m_owner.selectedSource();
    bool failed = false;
    auto prepare = [this, alive, injector, allowed, epoch, generation, source]() -> QCoro::Task<> {
        co_await injector->releaseAll();
        if (!allowed || !alive || isStale(epoch) || generation != m_generation) co_return;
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
    if (!alive || isStale(epoch) || generation != m_generation || !isConnected()) co_return;
    if (failed) {
        co_await withdraw(std::nullopt, false);
        co_return;
    }
    if (allowed) m_inputToken = SessionId::generate();
    SessionState next = m_owner.state();
    next.controlAllowed = allowed;
    next.controlPending = false;
    next.controlMessage = controlChangedMessage(allowed);
    m_owner.publish(next);
    announceStatus();
}

void SessionControl::withdrawInBackground(std::optional<QString> reason, bool permissionChange) {
    detach(withdraw(std::move(reason), permissionChange), lcSession(), "Withdrawing control");
}

QCoro::Task<> SessionControl::withdraw(std::optional<QString> reason, bool permissionChange) {
    m_inputToken.reset();
    ++m_generation;
    if (!permissionChange) m_failureLatch = true;
    auto injector = m_injector;
    auto releaseQuietly = [injector]() -> QCoro::Task<> {
        try {
            co_await injector->releaseAll();
        } catch (...) {
        }
    };
    detach(m_nativeQueue.enqueue(releaseQuietly), lcSession(), "Releasing held input");
    SessionState next = m_owner.state();
    next.controlAllowed = false;
    next.controlPending = false;
    next.controlSupported = false;
    next.secureAttentionSupported = false;
    next.controlMessage = reason.value_or(m_injector->failureMessage());
    m_owner.publish(next);
    announceStatus();
    co_return;
}

void SessionControl::queueHostInput(nlohmann::json message) {
    if (m_hostInFlight >= maxInputsInFlight) {
        withdrawInBackground(std::nullopt);
        return;
    }
    ++m_hostInFlight;
    detach(runHostInput(std::move(message), m_owner.epoch(), *m_inputToken), lcSession(), "Injecting remote input");
}

QCoro::Task<> SessionControl::runHostInput(nlohmann::json message, quint64 epoch, QString token) {
    auto alive = m_alive.token();
    auto injector = m_injector;
    bool failed = false;
    auto step = [this, alive, injector, message, epoch, token]() -> QCoro::Task<> {
        if (!alive || isStale(epoch) || m_inputToken != token || !m_owner.state().controlAllowed) co_return;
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
    if (failed && epoch == m_owner.epoch() && m_inputToken == token && isConnected())
        co_await withdraw(std::nullopt, false);
}

QCoro::Task<> SessionControl::sendInput(RemoteInput input) {
    const SessionState& state = m_owner.state();
    if (m_owner.isDisposed() || !isConnected() || state.role != SessionRole::viewer || !state.controlAllowed ||
        !m_inputToken)
        co_return;
    if (m_viewerPending >= maxInputsInFlight) {
        co_await m_owner.endNowWithError(QStringLiteral("The input connection is too slow. Reconnect to try again."));
        co_return;
    }
    ++m_viewerPending;
    const QString token = *m_inputToken;
    const quint64 epoch = m_owner.epoch();
    auto alive = m_alive.token();
    auto step = [this, alive, input, token, epoch]() -> QCoro::Task<> {
        struct Uncount {
            SessionControl* self;
            AliveGuard::Token alive;
            ~Uncount() {
                if (alive) --self->m_viewerPending;
            }
        } uncount{this, alive};
        if (!alive || isStale(epoch) || m_inputToken != token || !isConnected()) co_return;
        co_await send(input.toJson(token));
    };
    co_await m_viewerSendChain.enqueue(step);
}

QCoro::Task<> SessionControl::sendSecureAttention() {
    const SessionState& state = m_owner.state();
    if (m_owner.isDisposed() || state.role != SessionRole::viewer || !isConnected() || !state.controlAllowed ||
        !state.secureAttentionSupported || !m_inputToken)
        co_return;
    co_await send(ControlMessages::secureAttention(*m_inputToken));
}

} // namespace corvana
