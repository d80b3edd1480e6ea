#include "platform/rtc/receive_branch.h"

#include "platform/logging/log_categories.h"
#include "platform/rtc/track_source.h"
#include "platform/rtc/yuv_conversion.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <stdexcept>

namespace corvana::rtc::detail {

std::unique_ptr<ReceiveBranch> ReceiveBranch::build(GstElement* pipeline) {
    std::unique_ptr<ReceiveBranch> branch(new ReceiveBranch);
    GstElement* depay = addElement(pipeline, "rtph264depay");
    GstElement* parse = addElement(pipeline, "h264parse");
    GstElement* decoder = addElement(pipeline, "avdec_h264");
    GstElement* convert = addElement(pipeline, "videoconvert");
    GstElement* filter = addElement(pipeline, "capsfilter");
    GstElement* sink = addElement(pipeline, "appsink");
    // Ask for a key frame (PLI) as soon as the decoder lacks one, and decode nothing before it.
    setBoolIfPresent(depay, "request-keyframe", true);
    setBoolIfPresent(depay, "wait-for-keyframe", true);
    // Frame threading delays output by one frame per thread; slices do not.
    setIntIfPresent(decoder, "thread-type", 2);
    convertOnSeveralCores(convert);
    // I420 (what the decoder gives) passes the converter untouched and becomes RGB in one
    // libyuv pass when the frame arrives; anything else is converted to BGRx by videoconvert.
    CapsPtr formats(gst_caps_from_string("video/x-raw,format={ I420, BGRx }"));
    g_object_set(filter, "caps", formats.get(), nullptr);
    // Frames are shown as soon as they are decoded: no clock sync at the viewer.
    g_object_set(sink, "sync", FALSE, "max-buffers", 1, "drop", TRUE, "emit-signals", TRUE, nullptr);
    if (!gst_element_link_many(depay, parse, decoder, convert, filter, sink, nullptr)) {
        throw std::runtime_error("could not link the decode branch");
    }
    branch->m_depay = depay;
    branch->m_source = std::make_shared<ReceiveSource>();
    countKeyFrames(parse, branch->m_source);
    refuseOversizedPictures(parse, branch->m_source);
    watchForStalls(depay, branch->m_source);
    g_signal_connect_data(sink, "new-sample", G_CALLBACK(onDecodedSample),
                          WeakRef<ReceiveSource>::make(branch->m_source), WeakRef<ReceiveSource>::destroy,
                          GConnectFlags(0));
    for (GstElement* e : {depay, parse, decoder, convert, filter, sink}) gst_element_sync_state_with_parent(e);
    return branch;
}

void ReceiveBranch::countKeyFrames(GstElement* parse, const std::shared_ptr<ReceiveSource>& source) {
    // Key frames leave the parser without the delta flag.
    auto received = [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (buffer && !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)) {
            if (auto s = WeakRef<ReceiveSource>::of(data).lock()) s->keyFrameReceived();
        }
        return GST_PAD_PROBE_OK;
    };
    GstPtr<GstPad> parsed(gst_element_get_static_pad(parse, "src"));
    gst_pad_add_probe(parsed.get(), GST_PAD_PROBE_TYPE_BUFFER, received, WeakRef<ReceiveSource>::make(source),
                      WeakRef<ReceiveSource>::destroyPlain);
}

bool isDecodablePictureSize(int width, int height) {
    return width > 0 && height > 0 && width <= maxPictureSide && height <= maxPictureSide &&
           static_cast<long long>(width) * height <= maxPicturePixels;
}

void ReceiveBranch::refuseOversizedPictures(GstElement* parse, const std::shared_ptr<ReceiveSource>& source) {
    struct Guard {
        std::weak_ptr<ReceiveSource> source;
        bool refusing = false; // streaming thread only, like refused
        QSize refused;
        static void destroy(gpointer data) { delete static_cast<Guard*>(data); }
    };
    auto probe = [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
        auto* guard = static_cast<Guard*>(data);
        if (!(info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)) {
            return guard->refusing ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
        }
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        const GstStructure* s = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
        int width = 0;
        int height = 0;
        // Before the first parameter sets the parser knows no size yet: nothing to judge.
        if (!s || !gst_structure_get_int(s, "width", &width) || !gst_structure_get_int(s, "height", &height)) {
            return GST_PAD_PROBE_OK;
        }
        guard->refusing = !isDecodablePictureSize(width, height);
        if (!guard->refusing) {
            // A later oversized picture, even of the same size, is reported again.
            guard->refused = QSize();
            return GST_PAD_PROBE_OK;
        }
        // The parser repeats its caps with every key frame: one warning per size.
        if (guard->refused != QSize(width, height)) {
            guard->refused = QSize(width, height);
            qCWarning(lcRtc) << "The host's picture is" << width << "x" << height
                             << "pixels, more than this viewer decodes; its frames are dropped";
            if (auto receive = guard->source.lock()) receive->pictureRefused(guard->refused);
        }
        return GST_PAD_PROBE_DROP;
    };
    GstPtr<GstPad> parsed(gst_element_get_static_pad(parse, "src"));
    gst_pad_add_probe(parsed.get(),
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                      GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      probe, new Guard{source}, Guard::destroy);
}

namespace {

// Packets keep coming but no frame was decoded for this long: the decoder waits for a key frame
// whose request (a single RTCP packet) may have been lost on the way.
constexpr gint64 stallUs = 500 * G_TIME_SPAN_MILLISECOND;
// ...and they have been coming for at least this long since the last decoded frame. A still
// screen sends one picture a second: its first packet comes long after the previous frame and is
// no stall, or every picture of an idle screen would be answered with a key frame.
constexpr gint64 arrivingUs = 100 * G_TIME_SPAN_MILLISECOND;

struct StallWatch {
    std::weak_ptr<ReceiveSource> source;
    gint64 lastRequestUs = 0; // streaming thread only
    gint64 waitingSinceUs = 0; // the first packet after the last decoded frame; streaming thread only
    static void destroy(gpointer data) { delete static_cast<StallWatch*>(data); }
};

GstPadProbeReturn onPacket(GstPad* pad, GstPadProbeInfo*, gpointer data) {
    auto* watch = static_cast<StallWatch*>(data);
    auto source = watch->source.lock();
    const gint64 lastFrame = source ? source->lastFrameUs() : 0;
    const gint64 now = g_get_monotonic_time();
    if (watch->waitingSinceUs <= lastFrame) watch->waitingSinceUs = now;
    if (lastFrame != 0 && now - lastFrame > stallUs && now - watch->waitingSinceUs >= arrivingUs &&
        now - watch->lastRequestUs > stallUs) {
        watch->lastRequestUs = now;
        gst_pad_push_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

void ReceiveBranch::watchForStalls(GstElement* depay, const std::shared_ptr<ReceiveSource>& source) {
    GstPtr<GstPad> sink(gst_element_get_static_pad(depay, "sink"));
    gst_pad_add_probe(sink.get(), GST_PAD_PROBE_TYPE_BUFFER, onPacket, new StallWatch{source}, StallWatch::destroy);
}

bool ReceiveBranch::linkVideoPad(GstPad* pad) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return false;
    CapsPtr caps(gst_pad_get_current_caps(pad));
    if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
    const GstStructure* s = caps && gst_caps_get_size(caps.get()) ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    const gchar* media = s ? gst_structure_get_string(s, "media") : nullptr;
    if (!media || !g_str_equal(media, "video")) return false;
    bool expected = false;
    if (!m_linked.compare_exchange_strong(expected, true)) return false;
    GstPtr<GstPad> sink(gst_element_get_static_pad(m_depay, "sink"));
    return gst_pad_link(pad, sink.get()) == GST_PAD_LINK_OK;
}

GstFlowReturn ReceiveBranch::onDecodedSample(GstElement* sink, gpointer data) {
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample) return GST_FLOW_EOS;
    auto receive = WeakRef<ReceiveSource>::of(data).lock();
    GstVideoInfo info;
    if (!receive || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
    if (GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_I420) {
        GstVideoFrame decoded;
        QImage frame;
        if (gst_video_frame_map(&decoded, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            // Scaled here, on two threads, to the size it is shown at: drawing it scaled later
            // takes the UI's thread longer than this whole conversion.
            frame = rgbFromI420(decoded, &receive->conversionRows(), receive->presentationSize());
            gst_video_frame_unmap(&decoded);
        }
        gst_sample_unref(sample);
        if (!frame.isNull()) receive->pushFrame(std::move(frame), QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info)));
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
    const QSize size = frame.size();
    receive->pushFrame(std::move(frame), size);
    return GST_FLOW_OK;
}

} // namespace corvana::rtc::detail
