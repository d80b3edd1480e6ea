#include "platform/rtc/peer_connection.h"

#include "platform/logging/log_categories.h"

#include "platform/async/completion.h"
#include "platform/rtc/data_channel_shared.h"
#include "platform/rtc/gst_support.h"
#include "platform/rtc/ice_urls.h"
#include "platform/rtc/track_source.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <QRegularExpression>

#include <cmath>
#include <stdexcept>

namespace corvana::rtc {

using namespace detail;

namespace {

// The jitter buffer only has to absorb reordering: lost packets are not retransmitted (a lost
// frame is repaired by a key frame on PLI), so anything above a few milliseconds is pure
// latency. webrtcbin's default is 200 ms.
constexpr guint jitterBufferLatencyMs = 10;
constexpr int payloadType = 96;
// Bounded recovery even if a PLI is lost: a key frame at least every 2 s at 30 frames/s.
constexpr int keyFrameInterval = 60;
constexpr qint64 defaultBitrate = 2500000;
constexpr int captureFramerate = 30;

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

QString statsTypeName(int type) {
    static const char* names[] = {"",
                                  "codec",
                                  "inbound-rtp",
                                  "outbound-rtp",
                                  "remote-inbound-rtp",
                                  "remote-outbound-rtp",
                                  "csrc",
                                  "peer-connection",
                                  "data-channel",
                                  "stream",
                                  "transport",
                                  "candidate-pair",
                                  "local-candidate",
                                  "remote-candidate",
                                  "certificate"};
    if (type < 1 || type >= int(std::size(names))) return QStringLiteral("unknown");
    return QString::fromLatin1(names[type]);
}

// GStreamer names statistics fields with hyphens; the W3C names are lower camel case.
std::string camelCase(const char* name) {
    std::string out;
    bool upper = false;
    for (const char* p = name; *p; ++p) {
        if (*p == '-') {
            upper = true;
            continue;
        }
        out.push_back(upper ? char(std::toupper(static_cast<unsigned char>(*p))) : *p);
        upper = false;
    }
    return out;
}

nlohmann::json jsonFromValue(const GValue* value) {
    const GType type = G_VALUE_TYPE(value);
    if (type == G_TYPE_BOOLEAN) return bool(g_value_get_boolean(value));
    if (type == G_TYPE_INT) return g_value_get_int(value);
    if (type == G_TYPE_UINT) return g_value_get_uint(value);
    if (type == G_TYPE_INT64) return g_value_get_int64(value);
    if (type == G_TYPE_UINT64) return g_value_get_uint64(value);
    if (type == G_TYPE_LONG) return g_value_get_long(value);
    if (type == G_TYPE_ULONG) return g_value_get_ulong(value);
    if (type == G_TYPE_DOUBLE) return g_value_get_double(value);
    if (type == G_TYPE_FLOAT) return g_value_get_float(value);
    if (type == G_TYPE_STRING) {
        const gchar* text = g_value_get_string(value);
        return text ? nlohmann::json(text) : nlohmann::json();
    }
    if (G_TYPE_IS_ENUM(type)) {
        GEnumClass* klass = G_ENUM_CLASS(g_type_class_ref(type));
        GEnumValue* entry = g_enum_get_value(klass, g_value_get_enum(value));
        nlohmann::json out = entry ? nlohmann::json(entry->value_nick) : nlohmann::json(g_value_get_enum(value));
        g_type_class_unref(klass);
        return out;
    }
    return nullptr;
}

std::vector<StatsReport> reportsFrom(const GstStructure* reply) {
    std::vector<StatsReport> reports;
    if (!reply) return reports;
    const int fields = gst_structure_n_fields(reply);
    for (int i = 0; i < fields; ++i) {
        const GValue* value = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
        if (!value || G_VALUE_TYPE(value) != GST_TYPE_STRUCTURE) continue;
        const GstStructure* stat = gst_value_get_structure(value);
        StatsReport report;
        const int statFields = gst_structure_n_fields(stat);
        for (int j = 0; j < statFields; ++j) {
            const char* name = gst_structure_nth_field_name(stat, j);
            const GValue* field = gst_structure_get_value(stat, name);
            if (g_str_equal(name, "type")) {
                report.type = statsTypeName(G_VALUE_HOLDS_ENUM(field) ? g_value_get_enum(field) : 0);
            } else if (g_str_equal(name, "id") && G_VALUE_HOLDS_STRING(field)) {
                report.id = fromUtf8(g_value_get_string(field));
            } else if (g_str_equal(name, "timestamp") && G_VALUE_HOLDS_DOUBLE(field)) {
                report.timestamp = g_value_get_double(field);
            } else {
                auto converted = jsonFromValue(field);
                if (!converted.is_null()) report.values[camelCase(name)] = std::move(converted);
            }
        }
        reports.push_back(std::move(report));
    }
    return reports;
}

// "a=mid:" of each media section, in order.
std::vector<QString> midsOf(const QString& sdp) {
    std::vector<QString> mids;
    const auto lines = sdp.split(QRegularExpression(QStringLiteral("\r?\n")));
    for (const auto& line : lines) {
        if (line.startsWith(QLatin1String("m="))) mids.emplace_back();
        if (line.startsWith(QLatin1String("a=mid:")) && !mids.empty()) mids.back() = line.mid(6).trimmed();
    }
    return mids;
}

// A GstPromise whose outcome is extracted on the replying thread and settled on the main one.
template <typename T>
struct PromiseCall {
    Completion<T> done;
    std::function<T(const GstStructure*)> extract;

    static void changed(GstPromise* promise, gpointer data) {
        auto* call = static_cast<PromiseCall*>(data);
        const GstPromiseResult result = gst_promise_wait(promise);
        const GstStructure* reply = result == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
        std::exception_ptr error;
        std::optional<T> value;
        if (result != GST_PROMISE_RESULT_REPLIED && result != GST_PROMISE_RESULT_PENDING) {
            error = std::make_exception_ptr(std::runtime_error("the WebRTC operation was interrupted"));
        } else if (reply && gst_structure_has_field(reply, "error")) {
            GError* raw = nullptr;
            gst_structure_get(reply, "error", G_TYPE_ERROR, &raw, nullptr);
            ErrorPtr gerror(raw);
            error = std::make_exception_ptr(std::runtime_error(gerror ? gerror->message : "WebRTC operation failed"));
        } else {
            try {
                value.emplace(call->extract(reply));
            } catch (...) {
                error = std::current_exception();
            }
        }
        postToMain([done = call->done, error, value = std::move(value)]() mutable {
            if (error) {
                done.reject(error);
            } else {
                done.resolve(std::move(*value));
            }
        });
    }
    static void destroy(gpointer data) { delete static_cast<PromiseCall*>(data); }
};

template <typename T>
Completion<T> promiseCall(std::function<T(const GstStructure*)> extract, std::function<void(GstPromise*)> emit) {
    auto* call = new PromiseCall<T>{Completion<T>{}, std::move(extract)};
    Completion<T> done = call->done;
    GstPromise* promise = gst_promise_new_with_change_func(PromiseCall<T>::changed, call, PromiseCall<T>::destroy);
    emit(promise);
    gst_promise_unref(promise);
    return done;
}

GstWebRTCSessionDescription* toGst(const SessionDescription& description) {
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(description.sdp.toUtf8().constData(), &message) != GST_SDP_OK || !message) {
        throw std::runtime_error("malformed session description");
    }
    const GstWebRTCSDPType type =
        description.type == u"offer" ? GST_WEBRTC_SDP_TYPE_OFFER
        : description.type == u"answer" ? GST_WEBRTC_SDP_TYPE_ANSWER
                                        : throw std::runtime_error("unknown session description type");
    return gst_webrtc_session_description_new(type, message);
}

struct SdpFrom {
    const char* field;
    SessionDescription operator()(const GstStructure* reply) const {
        GstWebRTCSessionDescription* raw = nullptr;
        if (!reply || !gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &raw, nullptr) || !raw) {
            throw std::runtime_error("no session description was produced");
        }
        CharPtr text(gst_sdp_message_as_text(raw->sdp));
        SessionDescription out{QString::fromLatin1(field), fromUtf8(text.get())};
        gst_webrtc_session_description_free(raw);
        return out;
    }
};

bool wantsVideo(const nlohmann::json& constraints) {
    const auto mandatory = constraints.find("mandatory");
    if (mandatory == constraints.end() || !mandatory->is_object()) return false;
    const auto video = mandatory->find("OfferToReceiveVideo");
    return video != mandatory->end() && video->is_boolean() && video->get<bool>();
}

} // namespace

// Caps the frame rate by dropping frames before they are converted and encoded. videorate
// would do it too, but it holds each frame until the next one arrives: a whole capture
// interval of latency.
struct FrameCap {
    std::atomic<qint64> interval{0}; // nanoseconds between frames; 0: no cap
    GstClockTime due = GST_CLOCK_TIME_NONE; // streaming thread only

    static GstPadProbeReturn probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* cap = static_cast<FrameCap*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        const qint64 interval = cap->interval.load();
        const GstClockTime pts = buffer ? GST_BUFFER_PTS(buffer) : GST_CLOCK_TIME_NONE;
        if (interval <= 0 || !GST_CLOCK_TIME_IS_VALID(pts)) return GST_PAD_PROBE_OK;
        // Pass a frame once its slot is (nearly) due; slots advance by the interval, so a
        // 30 frames/s capture capped at 20 passes two frames of three.
        const GstClockTime tolerance = GstClockTime(interval / 4);
        if (GST_CLOCK_TIME_IS_VALID(cap->due) && pts + tolerance < cap->due) return GST_PAD_PROBE_DROP;
        cap->due = (!GST_CLOCK_TIME_IS_VALID(cap->due) || pts > cap->due + GstClockTime(interval))
                       ? pts + GstClockTime(interval)
                       : cap->due + GstClockTime(interval);
        return GST_PAD_PROBE_OK;
    }
    static void destroy(gpointer data) { delete static_cast<FrameCap*>(data); }
};

// ---------------------------------------------------------------------------------------------

struct PeerConnection::Impl : std::enable_shared_from_this<PeerConnection::Impl> {
    PeerConnection* owner = nullptr; // main thread only
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    std::vector<gulong> handlers;

    // Sending branch (host).
    struct Send {
        GstElement* appsrc = nullptr;
        FrameCap* rate = nullptr; // owned by the probe
        GstElement* sizeFilter = nullptr;
        GstElement* encoder = nullptr;
        QSize inputSize;
        SenderParameters parameters;
        std::shared_ptr<MediaTrack> track;
        std::shared_ptr<CaptureSource> capture;
    };
    std::optional<Send> send;

    // Decoding branch (viewer); linked from pad-added.
    GstElement* depay = nullptr;
    std::shared_ptr<ReceiveSource> receive;
    std::atomic<bool> receiveLinked{false};

    std::vector<QPointer<DataChannel>> channels;
    std::vector<IceCandidate> remoteCandidates;
    QString localSdp;
    QString remoteSdp;
    std::optional<Completion<void>> disposed;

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
        if (send && send->capture) send->capture->setConsumer(nullptr);
        if (receive) receive->stop();
        if (!pipeline) {
            done.resolve();
        } else {
            stopPipeline([done]() mutable { done.resolve(); });
        }
        return done;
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
                    [name = connectionStateName(state)](Impl&, PeerConnection& owner) {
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
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        auto impl = WeakRef<Impl>::of(data).lock();
        if (!impl || !impl->depay) return;
        CapsPtr caps(gst_pad_get_current_caps(pad));
        if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
        const GstStructure* s = caps && gst_caps_get_size(caps.get()) ? gst_caps_get_structure(caps.get(), 0) : nullptr;
        const gchar* media = s ? gst_structure_get_string(s, "media") : nullptr;
        if (!media || !g_str_equal(media, "video")) return;
        // The one exception to "callbacks only post": a new source pad must be linked before
        // data flows through it, so the pre-built decode branch is linked here.
        bool expected = false;
        if (!impl->receiveLinked.compare_exchange_strong(expected, true)) return;
        GstPtr<GstPad> sink(gst_element_get_static_pad(impl->depay, "sink"));
        if (gst_pad_link(pad, sink.get()) != GST_PAD_LINK_OK) return;
        postToOwner(impl, [](Impl& self, PeerConnection& owner) {
            auto track = std::make_shared<MediaTrack>(QStringLiteral("video"), self.receive);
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

    static GstFlowReturn onDecodedSample(GstElement* sink, gpointer data) {
        GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
        if (!sample) return GST_FLOW_EOS;
        auto receive = WeakRef<ReceiveSource>::of(data).lock();
        GstVideoInfo info;
        if (!receive || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        }
        struct Mapped {
            GstSample* sample;
            GstBuffer* buffer;
            GstMapInfo map;
        };
        auto* mapped = new Mapped{sample, gst_sample_get_buffer(sample), {}};
        if (!gst_buffer_map(mapped->buffer, &mapped->map, GST_MAP_READ)) {
            gst_sample_unref(sample);
            delete mapped;
            return GST_FLOW_OK;
        }
        // The image borrows the decoder's buffer; it is unmapped when the last copy goes away.
        QImage frame(
            mapped->map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
            GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGB32,
            [](void* p) {
                auto* m = static_cast<Mapped*>(p);
                gst_buffer_unmap(m->buffer, &m->map);
                gst_sample_unref(m->sample);
                delete m;
            },
            mapped);
        receive->pushFrame(std::move(frame));
        return GST_FLOW_OK;
    }

    void buildDecodeBranch() {
        depay = makeElement("rtph264depay");
        GstElement* parse = makeElement("h264parse");
        GstElement* decoder = makeElement("avdec_h264");
        GstElement* convert = makeElement("videoconvert");
        GstElement* filter = makeElement("capsfilter");
        GstElement* sink = makeElement("appsink");
        // Ask for a key frame (PLI) as soon as the decoder lacks one, and decode nothing
        // before it.
        setBoolIfPresent(depay, "request-keyframe", true);
        setBoolIfPresent(depay, "wait-for-keyframe", true);
        // Frame threading delays output by one frame per thread; slices do not.
        setIntIfPresent(decoder, "thread-type", 2);
        CapsPtr bgrx(gst_caps_from_string("video/x-raw,format=BGRx"));
        g_object_set(filter, "caps", bgrx.get(), nullptr);
        // Frames are shown as soon as they are decoded: no clock sync at the viewer.
        g_object_set(sink, "sync", FALSE, "max-buffers", 1, "drop", TRUE, "emit-signals", TRUE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline), depay, parse, decoder, convert, filter, sink, nullptr);
        if (!gst_element_link_many(depay, parse, decoder, convert, filter, sink, nullptr)) {
            throw std::runtime_error("could not link the decode branch");
        }
        receive = std::make_shared<ReceiveSource>();
        g_signal_connect_data(sink, "new-sample", G_CALLBACK(onDecodedSample), WeakRef<ReceiveSource>::make(receive),
                              WeakRef<ReceiveSource>::destroy, GConnectFlags(0));
        for (GstElement* e : {depay, parse, decoder, convert, filter, sink}) gst_element_sync_state_with_parent(e);
    }

    void applySendParameters() {
        auto& s = *send;
        const EncodingParameters encoding =
            s.parameters.encodings.empty() ? EncodingParameters{} : s.parameters.encodings.front();
        const qint64 bitrate = encoding.maxBitrate.value_or(defaultBitrate);
        g_object_set(s.encoder, "bitrate", guint(std::max<qint64>(1, bitrate / 1000)), nullptr);
        const int framerate = encoding.maxFramerate ? std::max(1, int(std::lround(*encoding.maxFramerate)))
                                                    : captureFramerate;
        s.rate->interval.store(qint64(GST_SECOND) / framerate);
        const double scale = std::max(1.0, encoding.scaleResolutionDownBy.value_or(1.0));
        // 4:2:0 video needs even dimensions.
        const int width = std::max(2, int(std::floor(s.inputSize.width() / scale)) & ~1);
        const int height = std::max(2, int(std::floor(s.inputSize.height() / scale)) & ~1);
        CapsPtr caps(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width, "height", G_TYPE_INT, height,
                                         "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
        g_object_set(s.sizeFilter, "caps", caps.get(), nullptr);
    }
};

// ---------------------------------------------------------------------------------------------

namespace {
class Sender : public RtpSender {
public:
    explicit Sender(std::weak_ptr<PeerConnection::Impl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<MediaTrack> track() const override {
        auto impl = m_impl.lock();
        return impl && impl->send ? impl->send->track : nullptr;
    }
    SenderParameters parameters() const override {
        auto impl = m_impl.lock();
        return impl && impl->send ? impl->send->parameters : SenderParameters{};
    }
    bool setParameters(const SenderParameters& parameters) override {
        auto impl = m_impl.lock();
        if (!impl || !impl->send || !impl->pipeline) return false;
        if (parameters.encodings.size() != impl->send->parameters.encodings.size()) return false;
        for (const auto& e : parameters.encodings) {
            if (e.scaleResolutionDownBy && *e.scaleResolutionDownBy < 1.0) return false;
            if (e.maxBitrate && *e.maxBitrate <= 0) return false;
            if (e.maxFramerate && *e.maxFramerate <= 0) return false;
        }
        impl->send->parameters = parameters;
        impl->applySendParameters();
        return true;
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
    impl.webrtc = makeElement("webrtcbin", "webrtc");
    gst_bin_add(GST_BIN(impl.pipeline), impl.webrtc);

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
    auto capture = std::dynamic_pointer_cast<CaptureSource>(track->source());
    if (!capture || track->kind() != u"video") throw std::runtime_error("only screen video tracks can be sent");
    if (impl.send) throw std::runtime_error("a video track is already being sent");

    Impl::Send s;
    s.track = track;
    s.capture = capture;
    s.inputSize = capture->frameSize();
    s.parameters.encodings.push_back(EncodingParameters{});

    s.appsrc = makeElement("appsrc", "video-input");
    GstElement* scale = makeElement("videoscale");
    s.sizeFilter = makeElement("capsfilter");
    GstElement* convert = makeElement("videoconvert");
    GstElement* queue = makeElement("queue");
    s.encoder = makeElement("x264enc");
    GstElement* profile = makeElement("capsfilter");
    GstElement* pay = makeElement("rtph264pay");

    g_object_set(s.appsrc, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, nullptr);
    setIntIfPresent(s.appsrc, "max-buffers", 2);
    setIntIfPresent(s.appsrc, "leaky-type", 2 /* downstream: drop the oldest */);
    s.rate = new FrameCap;
    GstPtr<GstPad> appsrcPad(gst_element_get_static_pad(s.appsrc, "src"));
    gst_pad_add_probe(appsrcPad.get(), GST_PAD_PROBE_TYPE_BUFFER, FrameCap::probe, s.rate, FrameCap::destroy);
    // Stale frames are dropped before the encoder: it only ever sees the newest one.
    g_object_set(queue, "max-size-buffers", 1, "max-size-bytes", 0, "max-size-time", guint64(0), nullptr);
    gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
    gst_util_set_object_arg(G_OBJECT(s.encoder), "tune", "zerolatency");
    gst_util_set_object_arg(G_OBJECT(s.encoder), "speed-preset", "ultrafast");
    g_object_set(s.encoder, "key-int-max", keyFrameInterval, nullptr);
    CapsPtr h264(gst_caps_from_string("video/x-h264,profile=constrained-baseline"));
    g_object_set(profile, "caps", h264.get(), nullptr);
    g_object_set(pay, "pt", payloadType, "config-interval", -1, nullptr);
    gst_util_set_object_arg(G_OBJECT(pay), "aggregate-mode", "zero-latency");

    gst_bin_add_many(GST_BIN(impl.pipeline), s.appsrc, scale, s.sizeFilter, convert, queue, s.encoder, profile, pay,
                     nullptr);
    if (!gst_element_link_many(s.appsrc, scale, s.sizeFilter, convert, queue, s.encoder, profile, pay, nullptr)) {
        throw std::runtime_error("could not link the video sending branch");
    }
    GstPad* sinkPad = gst_element_request_pad_simple(impl.webrtc, "sink_%u");
    if (!sinkPad) throw std::runtime_error("webrtcbin gave no sink pad");
    GstPtr<GstPad> sink(sinkPad);
    GstPtr<GstPad> paySrc(gst_element_get_static_pad(pay, "src"));
    if (gst_pad_link(paySrc.get(), sink.get()) != GST_PAD_LINK_OK) {
        throw std::runtime_error("could not link the payloader to webrtcbin");
    }
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink.get(), "transceiver", &transceiver, nullptr);
    if (transceiver) {
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
        gst_object_unref(transceiver);
    }
    impl.send = std::move(s);
    impl.applySendParameters();
    for (GstElement* e : {impl.send->appsrc, scale, impl.send->sizeFilter, convert, queue,
                          impl.send->encoder, profile, pay}) {
        gst_element_sync_state_with_parent(e);
    }
    capture->setConsumer(impl.send->appsrc);
}

std::vector<std::shared_ptr<RtpSender>> PeerConnection::senders() const {
    if (!m_impl->send) return {};
    return {std::make_shared<Sender>(m_impl)};
}

std::shared_ptr<DataChannel> PeerConnection::createDataChannel(const QString& label, const DataChannelInit& init) {
    GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, gboolean(init.ordered),
                                              "negotiated", G_TYPE_BOOLEAN, gboolean(init.negotiated), nullptr);
    if (init.maxPacketLifeTime) gst_structure_set(options, "max-packet-lifetime", G_TYPE_INT, *init.maxPacketLifeTime, nullptr);
    if (init.maxRetransmits) gst_structure_set(options, "max-retransmits", G_TYPE_INT, *init.maxRetransmits, nullptr);
    if (!init.protocol.isEmpty()) {
        gst_structure_set(options, "protocol", G_TYPE_STRING, init.protocol.toUtf8().constData(), nullptr);
    }
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(m_impl->webrtc, "create-data-channel", label.toUtf8().constData(), options, &channel);
    gst_structure_free(options);
    if (!channel) throw std::runtime_error("the data channel could not be created");
    auto shared = DataChannelShared::wrap(channel);
    gst_object_unref(channel);
    auto wrapper = std::make_shared<DataChannel>(shared);
    m_impl->channels.push_back(wrapper.get());
    return wrapper;
}

QCoro::Task<SessionDescription> PeerConnection::createOffer(nlohmann::json constraints) {
    auto impl = m_impl;
    impl->requireOpen();
    if (wantsVideo(constraints) && !impl->depay && !impl->send) {
        impl->buildDecodeBranch();
        CapsPtr caps(gst_caps_from_string(receiveCaps));
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_signal_emit_by_name(impl->webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
                              caps.get(), &transceiver);
        if (!transceiver) throw std::runtime_error("the video transceiver could not be added");
        gst_object_unref(transceiver);
    }
    GstElement* webrtc = impl->webrtc;
    co_return co_await promiseCall<SessionDescription>(SdpFrom{"offer"}, [webrtc](GstPromise* promise) {
        g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
    });
}

QCoro::Task<SessionDescription> PeerConnection::createAnswer(nlohmann::json) {
    auto impl = m_impl;
    impl->requireOpen();
    GstElement* webrtc = impl->webrtc;
    co_return co_await promiseCall<SessionDescription>(SdpFrom{"answer"}, [webrtc](GstPromise* promise) {
        g_signal_emit_by_name(webrtc, "create-answer", nullptr, promise);
    });
}

QCoro::Task<> PeerConnection::setLocalDescription(SessionDescription description) {
    auto impl = m_impl;
    impl->requireOpen();
    GstWebRTCSessionDescription* gst = toGst(description);
    GstElement* webrtc = impl->webrtc;
    impl->localSdp = description.sdp;
    co_await promiseCall<bool>([](const GstStructure*) { return true; }, [webrtc, gst](GstPromise* promise) {
        g_signal_emit_by_name(webrtc, "set-local-description", gst, promise);
        gst_webrtc_session_description_free(gst);
    });
}

QCoro::Task<> PeerConnection::setRemoteDescription(SessionDescription description) {
    auto impl = m_impl;
    impl->requireOpen();
    GstWebRTCSessionDescription* gst = toGst(description);
    GstElement* webrtc = impl->webrtc;
    co_await promiseCall<bool>([](const GstStructure*) { return true; }, [webrtc, gst](GstPromise* promise) {
        g_signal_emit_by_name(webrtc, "set-remote-description", gst, promise);
        gst_webrtc_session_description_free(gst);
    });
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
    GstElement* webrtc = impl->webrtc;
    auto reports = co_await promiseCall<std::vector<StatsReport>>(
        [](const GstStructure* reply) { return reportsFrom(reply); },
        [webrtc](GstPromise* promise) { g_signal_emit_by_name(webrtc, "get-stats", nullptr, promise); });

    // Figures webrtcbin lacks on a receive-only peer, measured here.
    if (impl->receive) {
        const QSize size = impl->receive->frameSize();
        bool found = false;
        for (auto& report : reports) {
            if (report.type != u"inbound-rtp") continue;
            found = true;
            report.values["kind"] = "video";
            report.values["framesDecoded"] = impl->receive->framesDecoded();
            report.values["framesPerSecond"] = impl->receive->framesPerSecond();
            if (size.isValid()) {
                report.values["frameWidth"] = size.width();
                report.values["frameHeight"] = size.height();
            }
        }
        if (!found && impl->receive->framesDecoded() > 0) {
            StatsReport report{QStringLiteral("inbound-rtp-video"), QStringLiteral("inbound-rtp"),
                               double(g_get_real_time()) / 1000.0, nlohmann::json::object()};
            report.values["kind"] = "video";
            report.values["framesDecoded"] = impl->receive->framesDecoded();
            report.values["framesPerSecond"] = impl->receive->framesPerSecond();
            if (size.isValid()) {
                report.values["frameWidth"] = size.width();
                report.values["frameHeight"] = size.height();
            }
            reports.push_back(std::move(report));
        }
    }
    std::optional<double> roundTrip;
    for (const auto& channel : impl->channels) {
        if (channel && channel->roundTripTime()) roundTrip = channel->roundTripTime();
    }
    if (roundTrip) {
        QString selected;
        for (const auto& report : reports) {
            if (report.type == u"transport" && report.values.contains("selectedCandidatePairId")) {
                selected = QString::fromStdString(report.values["selectedCandidatePairId"].get<std::string>());
            }
        }
        for (auto& report : reports) {
            if (report.type == u"candidate-pair" && (selected.isEmpty() || report.id == selected)) {
                report.values["currentRoundTripTime"] = *roundTrip;
            }
        }
    }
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
