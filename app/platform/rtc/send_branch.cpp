#include "platform/rtc/send_branch.h"

#include "platform/rtc/bitrate_controller.h"
#include "platform/rtc/loss_recovery.h"
#include "platform/rtc/track_source.h"

#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

namespace corvana::rtc::detail {

namespace {

constexpr int payloadType = 96;
// Bounded recovery even if a PLI is lost: a key frame at least every 2 s at 30 frames/s.
constexpr int keyFrameInterval = 60;
constexpr qint64 defaultBitrate = 2500000;
constexpr int captureFramerate = 30;

// A key frame asked for by the viewer (a picture loss) is encoded from the next picture; on a
// still screen that could be a second away, so the capture is asked for one at once.
void watchKeyFrameRequests(GstElement* encoder, const std::shared_ptr<CaptureSource>& capture) {
    struct Watch {
        std::weak_ptr<CaptureSource> capture;
        static GstPadProbeReturn probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (event && gst_video_event_is_force_key_unit(event)) {
                if (auto source = static_cast<Watch*>(data)->capture.lock()) source->requestFrame();
            }
            return GST_PAD_PROBE_OK;
        }
        static void destroy(gpointer data) { delete static_cast<Watch*>(data); }
    };
    GstPtr<GstPad> src(gst_element_get_static_pad(encoder, "src"));
    gst_pad_add_probe(src.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, Watch::probe, new Watch{capture}, Watch::destroy);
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

std::unique_ptr<SendBranch> SendBranch::build(GstElement* pipeline, GstElement* webrtc,
                                              std::shared_ptr<MediaTrack> track, std::shared_ptr<CaptureSource> capture) {
    std::unique_ptr<SendBranch> branch(new SendBranch);
    SendBranch& s = *branch;
    s.m_track = std::move(track);
    s.m_capture = std::move(capture);
    s.m_inputSize = s.m_capture->frameSize();
    s.m_parameters.encodings.push_back(EncodingParameters{});

    s.m_appsrc = addElement(pipeline, "appsrc", "video-input");
    GstElement* scale = addElement(pipeline, "videoscale");
    s.m_sizeFilter = addElement(pipeline, "capsfilter");
    // The capture already gives I420, so this converts nothing unless another source does not.
    GstElement* convert = addElement(pipeline, "videoconvert");
    GstElement* queue = addElement(pipeline, "queue");
    s.m_encoder = addElement(pipeline, "x264enc");
    GstElement* profile = addElement(pipeline, "capsfilter");
    GstElement* pay = addElement(pipeline, "rtph264pay");

    g_object_set(s.m_appsrc, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, nullptr);
    setIntIfPresent(s.m_appsrc, "max-buffers", 2);
    setIntIfPresent(s.m_appsrc, "leaky-type", 2 /* downstream: drop the oldest */);
    s.m_rate = new FrameCap;
    GstPtr<GstPad> appsrcPad(gst_element_get_static_pad(s.m_appsrc, "src"));
    gst_pad_add_probe(appsrcPad.get(), GST_PAD_PROBE_TYPE_BUFFER, FrameCap::probe, s.m_rate, FrameCap::destroy);
    // Stale frames are dropped before the encoder: it only ever sees the newest one.
    g_object_set(queue, "max-size-buffers", 1, "max-size-bytes", 0, "max-size-time", guint64(0), nullptr);
    gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
    convertOnSeveralCores(convert);
    gst_util_set_object_arg(G_OBJECT(s.m_encoder), "tune", "zerolatency");
    gst_util_set_object_arg(G_OBJECT(s.m_encoder), "speed-preset", "ultrafast");
    g_object_set(s.m_encoder, "key-int-max", keyFrameInterval, nullptr);
    CapsPtr h264(gst_caps_from_string("video/x-h264,profile=constrained-baseline"));
    g_object_set(profile, "caps", h264.get(), nullptr);
    g_object_set(pay, "pt", payloadType, "config-interval", -1, nullptr);
    gst_util_set_object_arg(G_OBJECT(pay), "aggregate-mode", "zero-latency");

    if (!gst_element_link_many(s.m_appsrc, scale, s.m_sizeFilter, convert, queue, s.m_encoder, profile, pay, nullptr)) {
        throw std::runtime_error("could not link the video sending branch");
    }
    GstPtr<GstPad> sink(gst_element_request_pad_simple(webrtc, "sink_%u"));
    if (!sink) throw std::runtime_error("webrtcbin gave no sink pad");
    GstPtr<GstPad> paySrc(gst_element_get_static_pad(pay, "src"));
    if (gst_pad_link(paySrc.get(), sink.get()) != GST_PAD_LINK_OK) {
        throw std::runtime_error("could not link the payloader to webrtcbin");
    }
    GstWebRTCRTPTransceiver* rawTransceiver = nullptr;
    g_object_get(sink.get(), "transceiver", &rawTransceiver, nullptr);
    if (GstPtr<GstWebRTCRTPTransceiver> transceiver{rawTransceiver}) {
        g_object_set(transceiver.get(), "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
        enableRetransmission(transceiver.get());
    }
    limitKeyFrameRequests(s.m_encoder);
    watchKeyFrameRequests(s.m_encoder, s.m_capture);
    s.apply();
    for (GstElement* e : {s.m_appsrc, scale, s.m_sizeFilter, convert, queue, s.m_encoder, profile, pay}) {
        gst_element_sync_state_with_parent(e);
    }
    s.m_capture->setConsumer(s.m_appsrc);
    return branch;
}

void SendBranch::requestKeyFrame() { detail::requestKeyFrame(m_encoder); }

qint64 SendBranch::ceilingBitrate() const {
    if (m_parameters.encodings.empty()) return defaultBitrate;
    return m_parameters.encodings.front().maxBitrate.value_or(defaultBitrate);
}

void SendBranch::setAdaptiveBitrate(qint64 bitsPerSecond) {
    m_adaptiveBitrate = bitsPerSecond;
    applyBitrate();
}

void SendBranch::applyBitrate() {
    const qint64 bitrate = std::min(ceilingBitrate(), m_adaptiveBitrate.value_or(ceilingBitrate()));
    // x264 takes kbit/s and reconfigures itself while playing.
    g_object_set(m_encoder, "bitrate", guint(std::max<qint64>(1, bitrate / 1000)), nullptr);
    // No frame larger than this much time at the bitrate: a key frame then leaves in a burst a
    // path's queue can take, and never holds the frames behind it for long.
    const guint vbv = BitrateController::frameBufferFor(bitrate, ceilingBitrate());
    if (vbv != m_vbvMilliseconds) {
        m_vbvMilliseconds = vbv;
        g_object_set(m_encoder, "vbv-buf-capacity", vbv, nullptr);
    }
}

bool SendBranch::setParameters(const SenderParameters& parameters) {
    if (parameters.encodings.size() != m_parameters.encodings.size()) return false;
    for (const auto& e : parameters.encodings) {
        if (e.scaleResolutionDownBy && *e.scaleResolutionDownBy < 1.0) return false;
        if (e.maxBitrate && *e.maxBitrate <= 0) return false;
        if (e.maxFramerate && *e.maxFramerate <= 0) return false;
    }
    m_parameters = parameters;
    apply();
    return true;
}

void SendBranch::apply() {
    const EncodingParameters encoding =
        m_parameters.encodings.empty() ? EncodingParameters{} : m_parameters.encodings.front();
    applyBitrate();
    const int framerate =
        encoding.maxFramerate ? std::max(1, int(std::lround(*encoding.maxFramerate))) : captureFramerate;
    m_rate->interval.store(qint64(GST_SECOND) / framerate);
    // The capture paces itself to the same cap, so a change is taken when it can be sent.
    m_capture->setConsumerFramerate(framerate);
    const double scale = std::max(1.0, encoding.scaleResolutionDownBy.value_or(1.0));
    // 4:2:0 video needs even dimensions.
    const int width = std::max(2, int(std::floor(m_inputSize.width() / scale)) & ~1);
    const int height = std::max(2, int(std::floor(m_inputSize.height() / scale)) & ~1);
    CapsPtr caps(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width, "height", G_TYPE_INT, height,
                                     "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
    g_object_set(m_sizeFilter, "caps", caps.get(), nullptr);
}

} // namespace corvana::rtc::detail
