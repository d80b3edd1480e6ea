#include "platform/rtc/track_source.h"

#include "platform/logging/log_categories.h"

#include "platform/rtc/media_stream.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <stdexcept>

namespace corvana::rtc {

using namespace detail;

namespace {
constexpr auto frameRateWindow = std::chrono::seconds(1);
} // namespace

std::shared_ptr<CaptureSource> CaptureSource::start(const Options& options, Completion<void> firstFrame) {
    ensureGstreamer();
    std::shared_ptr<CaptureSource> self(new CaptureSource(options));
    self->m_firstFrame = firstFrame;

    GstElement* pipeline = gst_pipeline_new("capture");
    GstElement* source = makeElement("ximagesrc", "capture-source");
    GstElement* caps = makeElement("capsfilter");
    GstElement* sink = makeElement("fakesink", "capture-sink");
    gst_bin_add_many(GST_BIN(pipeline), source, caps, sink, nullptr);
    self->m_pipeline = pipeline;

    const QRect area = options.area;
    if (!options.displayName.isEmpty()) {
        g_object_set(source, "display-name", options.displayName.toUtf8().constData(), nullptr);
    }
    // endx/endy are inclusive pixel coordinates.
    g_object_set(source, "startx", guint(area.x()), "starty", guint(area.y()), "endx", guint(area.right()), "endy",
                 guint(area.bottom()), "show-pointer", TRUE, "use-damage", FALSE, nullptr);
    CapsPtr rate(gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION, options.maxFramerate, 1, nullptr));
    g_object_set(caps, "caps", rate.get(), nullptr);
    // Frames are taken by a probe in front of a sink that keeps none of them. ximagesrc recycles
    // a frame returned after it stopped into a pool that is never freed again (the frame holds
    // the element): an appsink would keep its last frame until it is finalised, after the
    // source stopped, and so leak the source with every capture.
    g_object_set(sink, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
    if (!gst_element_link_many(source, caps, sink, nullptr)) {
        gst_object_unref(pipeline);
        self->m_pipeline = nullptr;
        throw std::runtime_error("could not link the capture pipeline");
    }
    GstPtr<GstPad> sinkPad(gst_element_get_static_pad(sink, "sink"));
    gst_pad_add_probe(sinkPad.get(), GST_PAD_PROBE_TYPE_BUFFER, onFrame, WeakRef<CaptureSource>::make(self),
                      WeakRef<CaptureSource>::destroyPlain);
    GstPtr<GstBus> bus(gst_pipeline_get_bus(GST_PIPELINE(pipeline)));
    gst_bus_set_sync_handler(bus.get(), onBus, WeakRef<CaptureSource>::make(self), WeakRef<CaptureSource>::destroyPlain);

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        throw std::runtime_error("the screen capture did not start");
    }
    return self;
}

CaptureSource::~CaptureSource() {
    // Normally stop() has handed the pipeline over already. The last reference may be dropped
    // by the probe on the capture's own streaming thread, which must never stop its pipeline.
    if (m_pipeline) stopPipelineInBackground(m_pipeline, clearBusHandler(m_pipeline), {});
    if (m_consumer) gst_object_unref(m_consumer);
}

void CaptureSource::setConsumer(GstElement* appsrc) {
    std::lock_guard lock(m_mutex);
    if (m_consumer) gst_object_unref(m_consumer);
    m_consumer = appsrc ? GST_ELEMENT(gst_object_ref(appsrc)) : nullptr;
}

GstPadProbeReturn CaptureSource::onFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    GstBuffer* frame = GST_PAD_PROBE_INFO_BUFFER(info);
    auto self = WeakRef<CaptureSource>::of(data).lock();
    if (!frame || !self) return GST_PAD_PROBE_OK;
    bool first = false;
    {
        std::lock_guard lock(self->m_mutex);
        first = !self->m_sawFrame;
        self->m_sawFrame = true;
        if (self->m_consumer) {
            GstAppSrc* appsrc = GST_APP_SRC(self->m_consumer);
            CapsPtr caps(gst_pad_get_current_caps(pad));
            CapsPtr current(gst_app_src_get_caps(appsrc));
            if (caps && (!current || !gst_caps_is_equal(caps.get(), current.get()))) {
                gst_app_src_set_caps(appsrc, caps.get());
            }
            // The sending pipeline stamps buffers with its own clock (do-timestamp), so the
            // capture pipeline's times are dropped here.
            GstBuffer* buffer = gst_buffer_copy(frame);
            GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_NONE;
            GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
            GST_BUFFER_DURATION(buffer) = GST_CLOCK_TIME_NONE;
            gst_app_src_push_buffer(appsrc, buffer);
        }
    }
    if (first) {
        postIfAlive(std::weak_ptr<CaptureSource>(self), [](CaptureSource& s) {
            if (s.m_firstFrame) s.m_firstFrame->resolve();
        });
    }
    return GST_PAD_PROBE_OK;
}

GstBusSyncReply CaptureSource::onBus(GstBus*, GstMessage* message, gpointer data) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* raw = nullptr;
        gst_message_parse_error(message, &raw, nullptr);
        ErrorPtr error(raw);
        const std::string text = error ? error->message : "capture error";
        postIfAlive(WeakRef<CaptureSource>::of(data), [text](CaptureSource& s) {
            qCWarning(lcRtc).noquote() << "screen capture error:" << QString::fromStdString(text);
            if (s.m_firstFrame) s.m_firstFrame->reject(std::make_exception_ptr(std::runtime_error(text)));
        });
    }
    return dropBusMessage(message);
}

Completion<void> CaptureSource::stop() {
    if (m_stopped) return *m_stopped;
    Completion<void> done;
    m_stopped = done;
    if (m_firstFrame) m_firstFrame->reject(std::make_exception_ptr(std::runtime_error("capture stopped")));
    setConsumer(nullptr);
    GstElement* pipeline = m_pipeline;
    m_pipeline = nullptr;
    if (!pipeline) {
        done.resolve();
        return done;
    }
    stopPipelineInBackground(pipeline, clearBusHandler(pipeline), [done]() mutable { done.resolve(); });
    return done;
}

Completion<void> ReceiveSource::stop() {
    m_stopped = true;
    Completion<void> done;
    done.resolve();
    return done;
}

QImage ReceiveSource::currentFrame() const {
    std::lock_guard lock(m_mutex);
    return m_latest;
}

QSize ReceiveSource::frameSize() const {
    std::lock_guard lock(m_mutex);
    return m_latest.size();
}

double ReceiveSource::framesPerSecond() const {
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    int count = 0;
    for (auto it = m_recent.rbegin(); it != m_recent.rend() && now - *it <= frameRateWindow; ++it) ++count;
    return double(count) / std::chrono::duration<double>(frameRateWindow).count();
}

ReceiveSource::Recovery ReceiveSource::recovery() const {
    using Ms = std::chrono::duration<double, std::milli>;
    std::lock_guard lock(m_mutex);
    return Recovery{m_freezes.freezeCount(), Ms(m_freezes.totalFrozen()).count(), Ms(m_freezes.longestFreeze()).count(),
                    m_keyFramesReceived.load()};
}

void ReceiveSource::pushFrame(QImage frame) {
    if (m_stopped) return;
    m_decoded.fetch_add(1);
    m_lastFrameUs.store(g_get_monotonic_time());
    bool post = false;
    {
        std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        m_recent.push_back(now);
        m_freezes.frameDecoded(now);
        while (!m_recent.empty() && now - m_recent.front() > frameRateWindow) m_recent.pop_front();
        m_latest = std::move(frame);
        post = !m_posted;
        m_posted = true;
    }
    // One pending notification at a time: a slow UI sees the newest frame, never a backlog.
    if (post) {
        postIfAlive(weak_from_this(), [](ReceiveSource& s) {
            {
                std::lock_guard lock(s.m_mutex);
                s.m_posted = false;
            }
            if (s.track && !s.m_stopped) Q_EMIT s.track->frameArrived();
        });
    }
}

} // namespace corvana::rtc
