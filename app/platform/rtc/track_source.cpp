#include "platform/rtc/track_source.h"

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
    GstElement* sink = makeElement("appsink", "capture-sink");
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
    // A late frame is useless to a live screen: keep only the newest one.
    g_object_set(sink, "sync", FALSE, "max-buffers", 1, "drop", TRUE, "emit-signals", TRUE, nullptr);
    if (!gst_element_link_many(source, caps, sink, nullptr)) {
        gst_object_unref(pipeline);
        self->m_pipeline = nullptr;
        throw std::runtime_error("could not link the capture pipeline");
    }
    g_signal_connect_data(sink, "new-sample", G_CALLBACK(onSample), WeakRef<CaptureSource>::make(self),
                          WeakRef<CaptureSource>::destroy, GConnectFlags(0));
    GstPtr<GstBus> bus(gst_pipeline_get_bus(GST_PIPELINE(pipeline)));
    gst_bus_set_sync_handler(bus.get(), onBus, WeakRef<CaptureSource>::make(self), WeakRef<CaptureSource>::destroyPlain);

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        throw std::runtime_error("the screen capture did not start");
    }
    return self;
}

CaptureSource::~CaptureSource() {
    // Normally stop() has handed the pipeline to a background thread already.
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        GstPtr<GstBus> bus(gst_pipeline_get_bus(GST_PIPELINE(m_pipeline)));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
        gst_object_unref(m_pipeline);
    }
    if (m_consumer) gst_object_unref(m_consumer);
}

void CaptureSource::setConsumer(GstElement* appsrc) {
    std::lock_guard lock(m_mutex);
    if (m_consumer) gst_object_unref(m_consumer);
    m_consumer = appsrc ? GST_ELEMENT(gst_object_ref(appsrc)) : nullptr;
}

GstFlowReturn CaptureSource::onSample(GstElement* sink, gpointer data) {
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample) return GST_FLOW_EOS;
    auto self = WeakRef<CaptureSource>::of(data).lock();
    if (!self) {
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
    bool first = false;
    {
        std::lock_guard lock(self->m_mutex);
        first = !self->m_sawFrame;
        self->m_sawFrame = true;
        if (self->m_consumer) {
            GstAppSrc* appsrc = GST_APP_SRC(self->m_consumer);
            GstCaps* caps = gst_sample_get_caps(sample);
            CapsPtr current(gst_app_src_get_caps(appsrc));
            if (caps && (!current || !gst_caps_is_equal(caps, current.get()))) gst_app_src_set_caps(appsrc, caps);
            // The sending pipeline stamps buffers with its own clock (do-timestamp), so the
            // capture pipeline's times are dropped here.
            GstBuffer* buffer = gst_buffer_copy(gst_sample_get_buffer(sample));
            GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_NONE;
            GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
            GST_BUFFER_DURATION(buffer) = GST_CLOCK_TIME_NONE;
            gst_app_src_push_buffer(appsrc, buffer);
        }
    }
    gst_sample_unref(sample);
    if (first) {
        postIfAlive(std::weak_ptr<CaptureSource>(self), [](CaptureSource& s) {
            if (s.m_firstFrame) s.m_firstFrame->resolve();
        });
    }
    return GST_FLOW_OK;
}

GstBusSyncReply CaptureSource::onBus(GstBus*, GstMessage* message, gpointer data) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* raw = nullptr;
        gst_message_parse_error(message, &raw, nullptr);
        ErrorPtr error(raw);
        const std::string text = error ? error->message : "capture error";
        postIfAlive(WeakRef<CaptureSource>::of(data), [text](CaptureSource& s) {
            if (s.m_firstFrame) s.m_firstFrame->reject(std::make_exception_ptr(std::runtime_error(text)));
        });
    }
    return GST_BUS_DROP;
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
    stopPipelineInBackground(
        pipeline,
        [pipeline] {
            GstPtr<GstBus> bus(gst_pipeline_get_bus(GST_PIPELINE(pipeline)));
            gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
            GstPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline), "capture-sink"));
            if (sink) g_signal_handlers_disconnect_by_func(sink.get(), gpointer(onSample), nullptr);
        },
        [done]() mutable { done.resolve(); });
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

void ReceiveSource::pushFrame(QImage frame) {
    if (m_stopped) return;
    m_decoded.fetch_add(1);
    bool post = false;
    {
        std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        m_recent.push_back(now);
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
