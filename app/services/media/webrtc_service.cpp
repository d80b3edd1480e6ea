#include "services/media/webrtc_service.h"

#include "platform/async/user_error.h"
#include "platform/async/user_message.h"
#include "platform/async/with_timeout.h"
#include "platform/logging/log_categories.h"

#include <QRegularExpression>

namespace corvana {

static_assert(WebRtcService::maxMessageLength == rtc::DataChannel::maxTextLength,
              "the data channel drops longer texts on arrival");

namespace {
using nlohmann::json;

constexpr auto releaseStepLimit = std::chrono::seconds(2);
// The channel's close handshake needs the other side's stream reset, which never comes when
// that side has already gone or closes at the same moment; the peer connection's disposal
// ends the channel anyway, so the handshake only gets long enough to flush a last message
// (a quit during a session must stay within its own 2-second bound).
constexpr auto channelCloseLimit = std::chrono::milliseconds(500);
constexpr auto statsInterval = std::chrono::seconds(1);
// webrtcbin may hold a statistics request and never answer it; the figures must not freeze for
// the rest of the session because of one such request, so a poll gives up after a few intervals.
constexpr auto statsLimit = std::chrono::seconds(3);

QString viewerStartFailed() {
    return QStringLiteral("The connection could not be started. Check your network and server relay configuration.");
}
QString hostStartFailed() {
    return QStringLiteral("Screen capture could not start. Check screen-recording permission and try again.");
}
QString connectionLost() {
    return QStringLiteral("The peer connection was lost. Check both devices\u2019 networks, then connect again.");
}
QString iceFailed() {
    return QStringLiteral("No usable network route was found (ICE failed). Check the signaling server\u2019s TURN "
                          "credentials and firewall ports, then connect again.");
}
QString noScreenStream() { return QStringLiteral("The host did not provide a screen stream."); }
QString channelClosed() { return QStringLiteral("The input data channel closed."); }
QString negotiationFailed() { return QStringLiteral("The peer could not negotiate a data connection. Please try again."); }

json constraints(bool receiveVideo) {
    return json{{"mandatory", {{"OfferToReceiveAudio", false}, {"OfferToReceiveVideo", receiveVideo}}},
                {"optional", json::array()}};
}

// An offer or answer must carry a live video line and no audio line.
bool acceptableSdp(const QString& sdp) {
    static const QRegularExpression audio(QStringLiteral("^m=audio\\s"), QRegularExpression::MultilineOption);
    static const QRegularExpression video(QStringLiteral("^m=video\\s+(?!0\\s)"), QRegularExpression::MultilineOption);
    return !audio.match(sdp).hasMatch() && video.match(sdp).hasMatch();
}

rtc::IceCandidate parseCandidate(const json& value) {
    if (!value.is_object()) throw UserError(negotiationFailed());
    const auto line = value.find("candidate");
    if (line == value.end() || !line->is_string()) throw UserError(negotiationFailed());
    rtc::IceCandidate candidate{QString::fromStdString(line->get<std::string>()), std::nullopt, std::nullopt};
    if (const auto mid = value.find("sdpMid"); mid != value.end() && !mid->is_null()) {
        if (!mid->is_string()) throw UserError(negotiationFailed());
        candidate.sdpMid = QString::fromStdString(mid->get<std::string>());
    }
    if (const auto index = value.find("sdpMLineIndex"); index != value.end() && !index->is_null()) {
        if (!index->is_number_integer()) throw UserError(negotiationFailed());
        const auto raw = index->get<std::int64_t>();
        if (raw < 0 || raw > 65535) throw UserError(negotiationFailed());
        candidate.sdpMLineIndex = int(raw);
    }
    return candidate;
}

json candidateJson(const rtc::IceCandidate& candidate) {
    json out{{"candidate", candidate.candidate.toStdString()}};
    out["sdpMid"] = candidate.sdpMid ? json(candidate.sdpMid->toStdString()) : json(nullptr);
    out["sdpMLineIndex"] = candidate.sdpMLineIndex ? json(*candidate.sdpMLineIndex) : json(nullptr);
    return out;
}
} // namespace

WebRtcService::WebRtcService(ScreenCaptureService& capture, rtc::PeerConnectionFactory peerConnections,
                             QString stunUrl, QObject* parent)
    : QObject(parent), m_capture(capture), m_peerConnections(std::move(peerConnections)), m_stunUrl(std::move(stunUrl)) {
    m_statsTimer.setInterval(statsInterval);
    connect(&m_statsTimer, &QTimer::timeout, this, [this] { refreshStats(); });
}

WebRtcService::~WebRtcService() {
    if (!m_disposed) dispose();
}

nlohmann::ordered_json WebRtcService::configuration(const std::optional<TurnCredentials>& turn) const {
    nlohmann::ordered_json servers = nlohmann::ordered_json::array();
    servers.push_back({{"urls", {m_stunUrl.toStdString()}}});
    if (turn) servers.push_back(turn->toIceServer());
    return nlohmann::ordered_json{
        {"sdpSemantics", "unified-plan"}, {"iceTransportPolicy", "all"}, {"iceServers", servers}};
}

void WebRtcService::notify() {
    if (m_notifying) Q_EMIT changed();
}

void WebRtcService::setStatus(WebRtcStatus status, std::optional<QString> error) {
    m_status = status;
    m_error = std::move(error);
    notify();
}

void WebRtcService::fail(quint64 generation, const QString& message) {
    if (!isCurrent(generation)) return;
    if (m_status != WebRtcStatus::connecting && m_status != WebRtcStatus::connected) return;
    setStatus(WebRtcStatus::failed, message);
}

// ---------------------------------------------------------------------------------------------
// start

QCoro::Task<> WebRtcService::start(bool isViewer, QString sessionId, std::optional<TurnCredentials> turn,
                                   std::optional<ScreenSource> screen) {
    const quint64 generation = ++m_generation;
    return startWork(isViewer, std::move(sessionId), std::move(turn), std::move(screen), generation);
}

QCoro::Task<> WebRtcService::startWork(bool isViewer, QString sessionId, std::optional<TurnCredentials> turn,
                                       std::optional<ScreenSource> screen, quint64 generation) {
    auto alive = m_alive.token();
    try {
        co_await release();
    } catch (...) {
        // A failed capture stop stays remembered for the next release; the new session goes on.
    }
    if (!alive || !isCurrent(generation)) co_return;

    setStatus(WebRtcStatus::connecting, std::nullopt);
    m_isViewer = isViewer;
    m_sessionId = sessionId;
    try {
        auto peer = m_peerConnections(json(configuration(turn)));
        m_peer = peer;
        installHandlers(peer, generation);

        if (!isViewer) {
            if (!screen) throw UserError(hostStartFailed());
            auto lease = m_capture.open(*screen);
            m_captureLease = lease;
            auto stream = co_await lease->stream();
            if (!alive || !isCurrent(generation)) co_return; // the release that made it stale stops the lease
            if (stream->tracks().empty()) throw UserError(hostStartFailed());
            m_localStream = stream;
            notify();
            peer->addTrack(stream->tracks().front(), stream);
        } else {
            rtc::DataChannelInit init;
            init.ordered = true;
            init.protocol = QStringLiteral("sctp");
            auto channel = peer->createDataChannel(QStringLiteral("input"), init);
            attachDataChannel(channel, generation);
            // Coroutine arguments are named values: GCC 12 double-destroys prvalue arguments
            // of a co_awaited coroutine call.
            const json offerConstraints = constraints(true);
            auto offer = co_await peer->createOffer(offerConstraints);
            if (!alive || !isCurrent(generation)) co_return;
            co_await peer->setLocalDescription(offer);
            if (!alive || !isCurrent(generation)) co_return;
            Q_EMIT outgoingSignal(json{{"type", "offer"}, {"sessionId", sessionId.toStdString()},
                                       {"sdp", offer.sdp.toStdString()}});
        }
    } catch (...) {
        if (alive && isCurrent(generation)) {
            qCWarning(lcRtc).noquote() << "the connection could not start:" << failureText(std::current_exception());
            setStatus(WebRtcStatus::failed, isViewer ? viewerStartFailed() : hostStartFailed());
        }
    }
}

void WebRtcService::installHandlers(const std::shared_ptr<rtc::PeerConnection>& peer, quint64 generation) {
    auto* raw = peer.get();
    connect(raw, &rtc::PeerConnection::iceCandidate, this, [this, generation](const rtc::IceCandidate& candidate) {
        if (!isCurrent(generation) || candidate.candidate.isEmpty()) return;
        Q_EMIT outgoingSignal(json{{"type", "candidate"}, {"sessionId", m_sessionId.toStdString()},
                                   {"candidate", candidateJson(candidate)}});
    });
    connect(raw, &rtc::PeerConnection::connectionStateChanged, this, [this, generation](const QString& state) {
        if (state == u"failed" || state == u"disconnected" || state == u"closed") fail(generation, connectionLost());
    });
    connect(raw, &rtc::PeerConnection::iceConnectionStateChanged, this, [this, generation](const QString& state) {
        if (state == u"failed") fail(generation, iceFailed());
    });
    connect(raw, &rtc::PeerConnection::remoteTrack, this,
            [this, generation](const std::shared_ptr<rtc::MediaTrack>& track,
                               const std::vector<std::shared_ptr<rtc::MediaStream>>& streams) {
                if (!isCurrent(generation) || !m_isViewer || track->kind() != u"video") return;
                if (streams.empty()) {
                    fail(generation, noScreenStream());
                    return;
                }
                m_remoteStream = streams.front();
                notify();
            });
    connect(raw, &rtc::PeerConnection::dataChannel, this,
            [this, generation](const std::shared_ptr<rtc::DataChannel>& channel) {
                if (!isCurrent(generation)) return;
                if (channel->label() == u"input" && !m_channel) {
                    attachDataChannel(channel, generation);
                } else {
                    channel->close(); // nobody waits: the channel is not ours
                }
            });
}

void WebRtcService::attachDataChannel(const std::shared_ptr<rtc::DataChannel>& channel, quint64 generation) {
    m_channel = channel;
    auto* raw = channel.get();
    connect(raw, &rtc::DataChannel::stateChanged, this,
            [this, generation](rtc::DataChannelState state) { onChannelState(state, generation); });
    connect(raw, &rtc::DataChannel::textMessage, this, [this, generation](const QString& text) {
        if (!isCurrent(generation) || text.size() > maxMessageLength) return;
        Q_EMIT incomingData(text);
    });
    // Binary messages and longer texts never get here: the channel drops them as they arrive.
    onChannelState(channel->readyState(), generation);
}

void WebRtcService::onChannelState(rtc::DataChannelState state, quint64 generation) {
    if (!isCurrent(generation)) return;
    if (state == rtc::DataChannelState::open) {
        if (m_status == WebRtcStatus::connected) return;
        setStatus(WebRtcStatus::connected, std::nullopt);
        if (m_isViewer) {
            if (m_channel) m_channel->setRoundTripProbing(true);
            m_statsTimer.start();
            refreshStats();
        }
    } else if (state == rtc::DataChannelState::closed) {
        fail(generation, channelClosed());
    }
}

// ---------------------------------------------------------------------------------------------
// signals

QCoro::Task<> WebRtcService::handleSignal(nlohmann::json message) {
    const quint64 generation = m_generation;
    auto queue = m_signalQueue; // a release starts a fresh queue; this entry stays in its own
    return queue->enqueue([this, message = std::move(message), generation, alive = m_alive.token()]() -> QCoro::Task<> {
        if (!alive) return []() -> QCoro::Task<> { co_return; }();
        return processSignal(message, generation);
    });
}

QCoro::Task<> WebRtcService::processSignal(nlohmann::json message, quint64 generation) {
    auto alive = m_alive.token();
    if (!isCurrent(generation) || !m_peer) co_return;
    std::exception_ptr failure;
    try {
        co_await applySignal(std::move(message), generation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (alive && isCurrent(generation)) {
            if (m_status == WebRtcStatus::connecting || m_status == WebRtcStatus::connected) {
                setStatus(WebRtcStatus::failed, negotiationFailed());
            }
        }
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> WebRtcService::applySignal(nlohmann::json message, quint64 generation) {
    auto alive = m_alive.token();
    auto peer = m_peer;
    const auto typeIt = message.find("type");
    const std::string type = typeIt != message.end() && typeIt->is_string() ? typeIt->get<std::string>() : "";

    if (type == "candidate") {
        const auto value = message.find("candidate");
        if (value == message.end() || value->is_null()) co_return;
        auto candidate = parseCandidate(*value);
        if (m_remoteDescriptionApplied) {
            co_await peer->addIceCandidate(candidate);
        } else if (int(m_pendingCandidates.size()) < maxPendingCandidates) {
            m_pendingCandidates.push_back(std::move(candidate));
        }
        co_return;
    }
    if (type != "offer" && type != "answer") throw UserError(negotiationFailed());

    const auto sdpIt = message.find("sdp");
    if (sdpIt == message.end() || !sdpIt->is_string() || sdpIt->get<std::string>().empty()) {
        throw UserError(negotiationFailed());
    }
    const QString sdp = QString::fromStdString(sdpIt->get<std::string>());
    if (!acceptableSdp(sdp)) throw UserError(QStringLiteral("A screen video track without audio is required."));

    const rtc::SessionDescription remote{QString::fromStdString(type), sdp};
    co_await peer->setRemoteDescription(remote);
    if (!alive || !isCurrent(generation)) co_return;
    m_remoteDescriptionApplied = true;
    auto pending = std::move(m_pendingCandidates);
    m_pendingCandidates.clear();
    for (const auto& candidate : pending) {
        if (!alive || !isCurrent(generation)) co_return;
        co_await peer->addIceCandidate(candidate);
    }

    if (type == "offer") {
        const json answerConstraints = constraints(false);
        auto answer = co_await peer->createAnswer(answerConstraints);
        if (!alive || !isCurrent(generation)) co_return;
        co_await peer->setLocalDescription(answer);
        if (!alive || !isCurrent(generation)) co_return;
        const auto session = message.find("sessionId");
        Q_EMIT outgoingSignal(json{{"type", "answer"},
                                   {"sessionId", session != message.end() ? *session : json(nullptr)},
                                   {"sdp", answer.sdp.toStdString()}});
    }
}

// ---------------------------------------------------------------------------------------------
// data, quality, statistics

QCoro::Task<> WebRtcService::send(QString text) {
    if (m_status != WebRtcStatus::connected || !m_channel) throw UserError(QStringLiteral("Data channel is closed."));
    if (m_channel->bufferedAmount() > maxBufferedAmount) {
        throw UserError(QStringLiteral("The data channel is congested."));
    }
    try {
        m_channel->send(text);
    } catch (const std::exception&) {
        throw UserError(QStringLiteral("Data channel is closed."));
    }
    co_return;
}

QCoro::Task<> WebRtcService::setQuality(VideoQuality quality) {
    return m_qualityQueue.enqueue([this, quality, alive = m_alive.token()]() -> QCoro::Task<> {
        if (!alive) {
            return []() -> QCoro::Task<> {
                throw UserError(QStringLiteral("Sharing has ended."));
                co_return;
            }();
        }
        return applyQuality(quality);
    });
}

QCoro::Task<> WebRtcService::applyQuality(VideoQuality quality) {
    const quint64 generation = m_generation;
    if (m_disposed || !m_peer || !m_localStream) throw UserError(QStringLiteral("Sharing has ended."));
    std::shared_ptr<rtc::RtpSender> sender;
    for (const auto& candidate : m_peer->senders()) {
        if (auto track = candidate->track(); track && track->kind() == u"video") {
            sender = candidate;
            break;
        }
    }
    if (!sender) throw UserError(QStringLiteral("Video sender is not ready."));
    auto parameters = sender->parameters();
    if (parameters.encodings.empty()) throw UserError(QStringLiteral("Video sender is not ready."));
    const auto& preset = videoquality::preset(quality);
    for (auto& encoding : parameters.encodings) {
        encoding.maxBitrate = preset.maxBitrate;
        encoding.maxFramerate = preset.maxFramerate;
        encoding.scaleResolutionDownBy = preset.scaleResolutionDownBy;
        if (encoding.minBitrate && *encoding.minBitrate < 0) encoding.minBitrate.reset();
        if (encoding.scalabilityMode && encoding.scalabilityMode->isEmpty()) encoding.scalabilityMode.reset();
        encoding.ssrc.reset();
    }
    if (!sender->setParameters(parameters)) throw UserError(QStringLiteral("Quality change was not applied."));
    if (isCurrent(generation)) notify();
    co_return;
}

QCoro::Task<> WebRtcService::refreshStats() {
    if (m_statsInProgress || !m_isViewer || !m_peer || m_status != WebRtcStatus::connected) co_return;
    auto alive = m_alive.token();
    const quint64 generation = m_generation;
    auto peer = m_peer;
    m_statsInProgress = true;
    try {
        auto reports = co_await withTimeout(peer->getStats(), statsLimit);
        if (alive && isCurrent(generation)) {
            m_stats = StreamStats::fromReports(reports, m_stats);
            notify();
        }
    } catch (...) {
        // A failed poll keeps the previous figures.
    }
    if (alive) m_statsInProgress = false;
}

QCoro::Task<std::vector<ScreenSource>> WebRtcService::screenSources() { return m_capture.sources(); }

// ---------------------------------------------------------------------------------------------
// release, close, dispose

QCoro::Task<> WebRtcService::release() {
    Released taken{m_peer, m_channel, m_captureLease, m_remoteStream};
    m_remoteStream.reset();
    m_peer.reset();
    m_channel.reset();
    m_statsTimer.stop();
    m_stats = StreamStats();
    m_remoteDescriptionApplied = false;
    m_pendingCandidates.clear();
    m_signalQueue = std::make_shared<SerialQueue>();
    if (taken.peer) QObject::disconnect(taken.peer.get(), nullptr, this, nullptr);
    if (taken.channel) {
        QObject::disconnect(taken.channel.get(), nullptr, this, nullptr);
        taken.channel->setRoundTripProbing(false);
    }
    return m_releaseQueue.enqueue(
        [this, taken = std::move(taken), alive = m_alive.token()]() { return runRelease(this, alive, taken); });
}

// Static: a release may outlive the service (it runs on after destruction), so `self` is only
// touched while `alive` holds.
QCoro::Task<> WebRtcService::runRelease(WebRtcService* self, AliveGuard::Token alive, Released taken) {
    std::exception_ptr captureFailure;
    if (taken.lease) {
        try {
            co_await taken.lease->stop();
            if (alive && self->m_captureLease == taken.lease) {
                self->m_captureLease.reset();
                self->m_localStream.reset();
                self->notify();
            }
        } catch (...) {
            captureFailure = std::current_exception();
        }
    }
    if (taken.channel) {
        try {
            auto closing = taken.channel->close();
            co_await withTimeout(std::move(closing), channelCloseLimit);
        } catch (...) {
            qCDebug(lcRtc) << "the data channel's close handshake did not finish; disposing the connection";
        }
    }
    if (taken.peer) {
        try {
            auto disposing = taken.peer->dispose();
            co_await withTimeout(std::move(disposing), releaseStepLimit);
        } catch (...) {
        }
    }
    if (taken.remoteStream) {
        try {
            co_await taken.remoteStream->dispose();
        } catch (...) {
        }
    }
    if (captureFailure) std::rethrow_exception(captureFailure);
}

QCoro::Task<> WebRtcService::close() {
    ++m_generation;
    auto released = release();
    setStatus(WebRtcStatus::idle, std::nullopt);
    co_await std::move(released);
}

void WebRtcService::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    ++m_generation;
    // Both streams end with the release: the capture lease stops the local one and the remote
    // one is disposed.
    release();
    m_notifying = false;
}

} // namespace corvana
