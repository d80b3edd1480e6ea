#include "platform/rtc/peer_connection.h"

#include "platform/async/completion.h"
#include "platform/logging/log_categories.h"
#include "platform/rtc/data_channel_shared.h"
#include "platform/rtc/bitrate_controller.h"
#include "platform/rtc/gst_support.h"
#include "platform/rtc/ice_urls.h"
#include "platform/rtc/loss_recovery.h"
#include "platform/rtc/promise_call.h"
#include "platform/rtc/receive_branch.h"
#include "platform/rtc/receiver_feedback.h"
#include "platform/rtc/sdp_helpers.h"
#include "platform/rtc/send_branch.h"
#include "platform/rtc/stats_reports.h"
#include "platform/rtc/track_source.h"

#include <gst/webrtc/webrtc.h>

#include <QTimer>

#include <stdexcept>
#include <tuple>

namespace corvana::rtc {

using namespace detail;

namespace {

// How long the jitter buffer waits for a missing packet before giving it up (a lost frame is
// then repaired by a key frame on PLI). Packets that arrive in order leave at once and the
// viewer does not sync to the clock, so this only costs time after a loss: it must cover a
// NACK's round trip and one lost retransmission's second try on a 100 ms path, or the
// picture waits for a key frame instead.
constexpr guint jitterBufferLatencyMs = 400;

// How often the host looks for a new receiver report to adapt its bitrate to.
constexpr int feedbackPollMs = 250;

constexpr const char* receiveCaps =
    "application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000,"
    "packetization-mode=(string)1,rtcp-fb-nack-pli=(boolean)true,rtcp-fb-ccm-fir=(boolean)true";

QString connectionStateName(GstWebRTCPeerConnectionState state) {
    switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: return QStringLiteral("new");
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return QStringLiteral("connecting");
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return QStringLiteral("connected");
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return QStringLiteral("disconnected");
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return QStringLiteral("failed");
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return QStringLiteral("closed");
    }
    return QStringLiteral("new");
}

QString iceStateName(GstWebRTCICEConnectionState state) {
    switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: return QStringLiteral("new");
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: return QStringLiteral("checking");
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED: return QStringLiteral("connected");
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: return QStringLiteral("completed");
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: return QStringLiteral("failed");
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: return QStringLiteral("disconnected");
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED: return QStringLiteral("closed");
    }
    return QStringLiteral("new");
}

} // namespace

namespace {

// Each webrtcbin action is started by a plain function: the callables it hands to the promise
// (one of them owning the description) must not be temporaries of a co_await expression, which
// GCC 12 destroys twice.
Completion<SessionDescription> createDescription(GstElement* webrtc, const char* action, const char* field) {
    auto extract = [field](const GstStructure* reply) { return descriptionFromReply(reply, field); };
    auto emit = [webrtc, action](GstPromise* promise) { g_signal_emit_by_name(webrtc, action, nullptr, promise); };
    return promiseCall<SessionDescription>(extract, emit);
}

Completion<bool> applyDescription(GstElement* webrtc, const char* action, const SessionDescription& description) {
    auto gst = std::make_shared<DescriptionPtr>(toGst(description));
    auto extract = [](const GstStructure*) { return true; };
    // webrtcbin copies the description; ours is freed with the callable.
    auto emit = [webrtc, action, gst](GstPromise* promise) { g_signal_emit_by_name(webrtc, action, gst->get(), promise); };
    return promiseCall<bool>(extract, emit);
}

Completion<std::vector<StatsReport>> requestStats(GstElement* webrtc) {
    auto extract = [](const GstStructure* reply) { return reportsFrom(reply); };
    auto emit = [webrtc](GstPromise* promise) { g_signal_emit_by_name(webrtc, "get-stats", nullptr, promise); };
    return promiseCall<std::vector<StatsReport>>(extract, emit);
}

} // namespace

struct PeerConnection::Impl : std::enable_shared_from_this<PeerConnection::Impl> {
    PeerConnection* owner = nullptr; // main thread only
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    std::vector<gulong> handlers;

    std::unique_ptr<SendBranch> send;       // host
    std::unique_ptr<ReceiveBranch> receive; // viewer; linked from pad-added

    std::vector<QPointer<DataChannel>> channels;
    std::vector<IceCandidate> remoteCandidates;
    QString localSdp;
    QString remoteSdp;
    std::optional<Completion<void>> disposed;

    // Host: congestion-aware bitrate (see BitrateController).
    std::optional<BitrateController> bitrate;
    std::shared_ptr<SendMeter> sendMeter = std::make_shared<SendMeter>();
    std::shared_ptr<ReceiverFeedback> receiverFeedback = std::make_shared<ReceiverFeedback>();
    std::optional<quint64> lastReport; // the sequence of the report last fed to the controller
    std::optional<std::pair<BitrateController::Clock::time_point, quint64>> sentAtLastReport;

    ~Impl() {
        // Normally dispose() has handed the pipeline over already. The last reference may be
        // dropped on one of the pipeline's streaming threads (pad-added holds one), which must
        // never stop its own pipeline: the stop always goes to a worker.
        if (pipeline) stopPipeline({});
    }

    void requireOpen() const {
        if (!pipeline) throw std::runtime_error("the peer connection is closed");
    }

    // Hands the pipeline to a worker that stops it, drops our handlers and frees it.
    void stopPipeline(std::function<void()> done) {
        GstElement* stopping = std::exchange(pipeline, nullptr);
        stopPipelineInBackground(
            stopping,
            [stopping, element = webrtc, ids = std::exchange(handlers, {})] {
                for (gulong id : ids) {
                    if (g_signal_handler_is_connected(element, id)) g_signal_handler_disconnect(element, id);
                }
                clearBusHandler(stopping)();
            },
            std::move(done));
    }

    // Starts the disposal once; later calls share it.
    Completion<void> beginDispose() {
        if (disposed) return *disposed;
        Completion<void> done;
        disposed = done;
        if (send && send->capture()) send->capture()->setConsumer(nullptr);
        if (receive) receive->source()->stop();
        if (!pipeline) {
            done.resolve();
        } else {
            stopPipeline([done]() mutable { done.resolve(); });
        }
        return done;
    }

    // Feeds each new receiver report about the video to the controller and applies its target.
    void adaptBitrate() {
        if (!send || !pipeline) return;
        const std::optional<ReceiverFeedback::Report> report = receiverFeedback->latest();
        if (!report || (lastReport && report->sequence == *lastReport)) return; // no new report since the last poll
        lastReport = report->sequence;
        // Everything the video put on the wire, resends included: all of it shares the path.
        const quint64 bytesSent = sendMeter->bytesSent();
        const auto now = BitrateController::Clock::now();
        std::optional<double> sent;
        if (sentAtLastReport && bytesSent >= sentAtLastReport->second) {
            const double seconds = std::chrono::duration<double>(now - sentAtLastReport->first).count();
            if (seconds > 0.05) sent = double(bytesSent - sentAtLastReport->second) * 8.0 / seconds;
        }
        sentAtLastReport = std::make_pair(now, bytesSent);

        if (!bitrate) bitrate.emplace(send->ceilingBitrate());
        bitrate->setCeiling(send->ceilingBitrate());
        const qint64 before = bitrate->target();
        const qint64 target = bitrate->onFeedback({now, report->fractionLost, report->roundTripMs, sent});
        send->setAdaptiveBitrate(target);
        sendMeter->setVideoBitrate(target);
        if (target != before) {
            qCDebug(lcRtc) << "video bitrate" << before << "->" << target << "loss" << report->fractionLost
                           << "round trip" << report->roundTripMs.value_or(-1) << "ms, sent" << sent.value_or(-1);
        }
    }

    // The one way a GStreamer callback reaches the PeerConnection: `emit(impl, owner)` runs on
    // the main thread only while both the adapter state and its owner still exist. A pipeline
    // whose stop outlasts the owner (a dispose past the caller's bound) keeps calling back.
    template <typename Emit>
    static void postToOwner(const std::weak_ptr<Impl>& weak, Emit emit) {
        postIfAlive(weak, [emit = std::move(emit)](Impl& impl) mutable {
            if (impl.owner) emit(impl, *impl.owner);
        });
    }

    template <typename Callback>
    void connectWebrtc(const char* signal, Callback callback) {
        handlers.push_back(g_signal_connect_data(webrtc, signal, G_CALLBACK(callback),
                                                 WeakRef<Impl>::make(shared_from_this()), WeakRef<Impl>::destroy,
                                                 GConnectFlags(0)));
    }

    static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
        auto emit = [mline, text = fromUtf8(candidate)](Impl& impl, PeerConnection& owner) {
            const auto mids = midsOf(impl.localSdp);
            std::optional<QString> mid;
            if (mline < mids.size() && !mids[mline].isEmpty()) mid = mids[mline];
            Q_EMIT owner.iceCandidate(IceCandidate{text, mid, int(mline)});
        };
        postToOwner(WeakRef<Impl>::of(data), std::move(emit));
    }

    static void onConnectionState(GstElement* webrtc, GParamSpec*, gpointer data) {
        GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "connection-state", &state, nullptr);
        postToOwner(WeakRef<Impl>::of(data),
                    [name = connectionStateName(state)](Impl& impl, PeerConnection& owner) {
                        // Frames sent before the secure transport was up never reached the
                        // viewer, the first key frame among them: start it with a fresh one.
                        if (name == u"connected" && impl.send) impl.send->requestKeyFrame();
                        Q_EMIT owner.connectionStateChanged(name);
                    });
    }

    static void onIceState(GstElement* webrtc, GParamSpec*, gpointer data) {
        GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "ice-connection-state", &state, nullptr);
        postToOwner(WeakRef<Impl>::of(data), [name = iceStateName(state)](Impl&, PeerConnection& owner) {
            Q_EMIT owner.iceConnectionStateChanged(name);
        });
    }

    static void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
        auto impl = WeakRef<Impl>::of(data).lock();
        // The one exception to "callbacks only post": a new source pad must be linked before
        // data flows through it, so the pre-built decode branch is linked here.
        if (!impl || !impl->receive || !impl->receive->linkVideoPad(pad)) return;
        postToOwner(impl, [](Impl& self, PeerConnection& owner) {
            auto track = std::make_shared<MediaTrack>(QStringLiteral("video"), self.receive->source());
            auto stream = std::make_shared<MediaStream>(std::vector<std::shared_ptr<MediaTrack>>{track});
            Q_EMIT owner.remoteTrack(track, {stream});
        });
    }

    static void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
        auto shared = DataChannelShared::wrap(channel);
        postToOwner(WeakRef<Impl>::of(data), [shared](Impl& impl, PeerConnection& owner) {
            auto wrapper = std::make_shared<DataChannel>(shared);
            impl.channels.push_back(wrapper.get());
            Q_EMIT owner.dataChannel(wrapper);
        });
    }

    static GstBusSyncReply onBus(GstBus*, GstMessage* message, gpointer data) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* raw = nullptr;
            gst_message_parse_error(message, &raw, nullptr);
            ErrorPtr error(raw);
            const QString text = QString::fromUtf8(error ? error->message : "unknown error");
            const QString source = QString::fromUtf8(GST_MESSAGE_SRC_NAME(message));
            // A broken media pipeline ends the connection like a transport failure would.
            postToOwner(WeakRef<Impl>::of(data), [text, source](Impl&, PeerConnection& owner) {
                qCWarning(lcRtc).noquote() << "media pipeline error in" << source << ":" << text;
                Q_EMIT owner.connectionStateChanged(QStringLiteral("failed"));
            });
        }
        return dropBusMessage(message);
    }
};

// ---------------------------------------------------------------------------------------------

namespace {
class Sender : public RtpSender {
public:
    explicit Sender(std::weak_ptr<PeerConnection::Impl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<MediaTrack> track() const override {
        auto impl = m_impl.lock();
        return impl && impl->send ? impl->send->track() : nullptr;
    }
    SenderParameters parameters() const override {
        auto impl = m_impl.lock();
        return impl && impl->send ? impl->send->parameters() : SenderParameters{};
    }
    bool setParameters(const SenderParameters& parameters) override {
        auto impl = m_impl.lock();
        return impl && impl->send && impl->pipeline && impl->send->setParameters(parameters);
    }

private:
    std::weak_ptr<PeerConnection::Impl> m_impl;
};
} // namespace

PeerConnection::PeerConnection(const nlohmann::json& configuration, QObject* parent)
    : QObject(parent), m_impl(std::make_shared<Impl>()) {
    ensureGstreamer();
    auto& impl = *m_impl;
    impl.owner = this;
    impl.pipeline = gst_pipeline_new("peer-connection");
    impl.webrtc = addElement(impl.pipeline, "webrtcbin", "webrtc");

    // One transport for video and data: both peers are ours, and the data channel's round-trip
    // probes then measure the media's route.
    gst_util_set_object_arg(G_OBJECT(impl.webrtc), "bundle-policy", "max-bundle");
    g_object_set(impl.webrtc, "latency", jitterBufferLatencyMs, nullptr);
    const auto policy = configuration.value("iceTransportPolicy", std::string("all"));
    gst_util_set_object_arg(G_OBJECT(impl.webrtc), "ice-transport-policy", policy == "relay" ? "relay" : "all");

    bool haveStun = false;
    for (const auto& server : configuration.value("iceServers", nlohmann::json::array())) {
        const auto& urls = server.contains("urls") ? server["urls"] : nlohmann::json::array();
        const QString user = QString::fromStdString(server.value("username", std::string()));
        const QString credential = QString::fromStdString(server.value("credential", std::string()));
        for (const auto& entry : urls.is_array() ? urls : nlohmann::json::array({urls})) {
            if (!entry.is_string()) continue;
            const QString url = QString::fromStdString(entry.get<std::string>());
            if (auto stun = stunServerUri(url); stun && !haveStun) {
                g_object_set(impl.webrtc, "stun-server", stun->toUtf8().constData(), nullptr);
                haveStun = true;
            } else if (auto turn = turnServerUri(url, user, credential)) {
                gboolean added = FALSE;
                g_signal_emit_by_name(impl.webrtc, "add-turn-server", turn->toUtf8().constData(), &added);
            }
        }
    }

    tuneRtpSessions(impl.webrtc, impl.sendMeter, impl.receiverFeedback);
    impl.connectWebrtc("on-ice-candidate", Impl::onIceCandidate);
    impl.connectWebrtc("notify::connection-state", Impl::onConnectionState);
    impl.connectWebrtc("notify::ice-connection-state", Impl::onIceState);
    impl.connectWebrtc("pad-added", Impl::onPadAdded);
    impl.connectWebrtc("on-data-channel", Impl::onDataChannel);
    GstPtr<GstBus> bus(gst_pipeline_get_bus(GST_PIPELINE(impl.pipeline)));
    gst_bus_set_sync_handler(bus.get(), Impl::onBus, WeakRef<Impl>::make(m_impl), WeakRef<Impl>::destroyPlain);

    if (gst_element_set_state(impl.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        throw std::runtime_error("the WebRTC pipeline did not start");
    }
}

PeerConnection::~PeerConnection() {
    m_impl->owner = nullptr;
    // Callers dispose first; without that, the pipeline still stops now rather than whenever
    // the last pending operation lets go of the adapter state.
    m_impl->beginDispose();
}

void PeerConnection::addTrack(const std::shared_ptr<MediaTrack>& track, const std::shared_ptr<MediaStream>&) {
    auto& impl = *m_impl;
    impl.requireOpen();
    auto capture = std::dynamic_pointer_cast<CaptureSource>(track->source());
    if (!capture || track->kind() != u"video") throw std::runtime_error("only screen video tracks can be sent");
    if (impl.send) throw std::runtime_error("a video track is already being sent");
    impl.send = SendBranch::build(impl.pipeline, impl.webrtc, track, std::move(capture));
    auto* feedback = new QTimer(this);
    feedback->setInterval(feedbackPollMs);
    connect(feedback, &QTimer::timeout, this, [weak = std::weak_ptr<Impl>(m_impl)] {
        if (auto self = weak.lock()) self->adaptBitrate();
    });
    feedback->start();
}

std::vector<std::shared_ptr<RtpSender>> PeerConnection::senders() const {
    if (!m_impl->send) return {};
    return {std::make_shared<Sender>(m_impl)};
}

std::shared_ptr<DataChannel> PeerConnection::createDataChannel(const QString& label, const DataChannelInit& init) {
    m_impl->requireOpen();
    std::unique_ptr<GstStructure, StructureFree> options(
        gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, gboolean(init.ordered), "negotiated", G_TYPE_BOOLEAN,
                          gboolean(init.negotiated), nullptr));
    if (init.maxPacketLifeTime) {
        gst_structure_set(options.get(), "max-packet-lifetime", G_TYPE_INT, *init.maxPacketLifeTime, nullptr);
    }
    if (init.maxRetransmits) gst_structure_set(options.get(), "max-retransmits", G_TYPE_INT, *init.maxRetransmits, nullptr);
    if (!init.protocol.isEmpty()) {
        gst_structure_set(options.get(), "protocol", G_TYPE_STRING, init.protocol.toUtf8().constData(), nullptr);
    }
    GstWebRTCDataChannel* raw = nullptr;
    g_signal_emit_by_name(m_impl->webrtc, "create-data-channel", label.toUtf8().constData(), options.get(), &raw);
    GstPtr<GstWebRTCDataChannel> channel(raw);
    if (!channel) throw std::runtime_error("the data channel could not be created");
    auto shared = DataChannelShared::wrap(channel.get());
    auto wrapper = std::make_shared<DataChannel>(shared);
    m_impl->channels.push_back(wrapper.get());
    return wrapper;
}

QCoro::Task<SessionDescription> PeerConnection::createOffer(nlohmann::json constraints) {
    auto impl = m_impl;
    impl->requireOpen();
    if (wantsVideo(constraints) && !impl->receive && !impl->send) {
        impl->receive = ReceiveBranch::build(impl->pipeline);
        CapsPtr caps(gst_caps_from_string(receiveCaps));
        GstWebRTCRTPTransceiver* raw = nullptr;
        g_signal_emit_by_name(impl->webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
                              caps.get(), &raw);
        GstPtr<GstWebRTCRTPTransceiver> transceiver(raw);
        if (!transceiver) throw std::runtime_error("the video transceiver could not be added");
        enableRetransmission(transceiver.get());
    }
    Completion<SessionDescription> created = createDescription(impl->webrtc, "create-offer", "offer");
    co_return co_await created;
}

QCoro::Task<SessionDescription> PeerConnection::createAnswer(nlohmann::json) {
    auto impl = m_impl;
    impl->requireOpen();
    Completion<SessionDescription> created = createDescription(impl->webrtc, "create-answer", "answer");
    co_return co_await created;
}

QCoro::Task<> PeerConnection::setLocalDescription(SessionDescription description) {
    auto impl = m_impl;
    impl->requireOpen();
    Completion<bool> applied = applyDescription(impl->webrtc, "set-local-description", description);
    impl->localSdp = description.sdp;
    co_await applied;
}

QCoro::Task<> PeerConnection::setRemoteDescription(SessionDescription description) {
    auto impl = m_impl;
    impl->requireOpen();
    Completion<bool> applied = applyDescription(impl->webrtc, "set-remote-description", description);
    co_await applied;
    impl->remoteSdp = description.sdp;
}

QCoro::Task<> PeerConnection::addIceCandidate(IceCandidate candidate) {
    auto impl = m_impl;
    impl->requireOpen();
    int index = candidate.sdpMLineIndex.value_or(-1);
    if (index < 0 && candidate.sdpMid) {
        const auto mids = midsOf(impl->remoteSdp);
        for (size_t i = 0; i < mids.size(); ++i) {
            if (mids[i] == *candidate.sdpMid) index = int(i);
        }
    }
    if (index < 0) throw std::runtime_error("the candidate names no media section");
    QString line = candidate.candidate;
    // webrtcbin wants the attribute value without the "a=" prefix.
    if (line.startsWith(QLatin1String("a="))) line = line.mid(2);
    g_signal_emit_by_name(impl->webrtc, "add-ice-candidate", guint(index), line.toUtf8().constData());
    impl->remoteCandidates.push_back(candidate);
    co_return;
}

const std::vector<IceCandidate>& PeerConnection::remoteCandidates() const { return m_impl->remoteCandidates; }

QCoro::Task<std::vector<StatsReport>> PeerConnection::getStats() {
    auto impl = m_impl;
    impl->requireOpen();
    Completion<std::vector<StatsReport>> requested = requestStats(impl->webrtc);
    auto reports = co_await requested;

    foldRetransmissionReports(reports, retransmissionSsrcs(impl->remoteSdp));
    // Figures webrtcbin lacks on a receive-only peer, measured here.
    if (impl->receive) addDecodeFigures(reports, *impl->receive->source());
    std::optional<double> roundTrip;
    for (const auto& channel : impl->channels) {
        if (channel && channel->roundTripTime()) roundTrip = channel->roundTripTime();
    }
    if (roundTrip) addRoundTrip(reports, *roundTrip);
    co_return reports;
}

QCoro::Task<> PeerConnection::dispose() {
    auto impl = m_impl;
    auto done = impl->beginDispose();
    co_await done;
}

PeerConnectionFactory gstreamerPeerConnections() {
    return [](const nlohmann::json& configuration) { return std::make_shared<PeerConnection>(configuration); };
}

} // namespace corvana::rtc
