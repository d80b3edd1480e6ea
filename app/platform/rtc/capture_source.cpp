#include "platform/logging/log_categories.h"
#include "platform/rtc/media_stream.h"
#include "platform/rtc/row_splitter.h"
#include "platform/rtc/track_source.h"
#include "platform/rtc/yuv_conversion.h"
#include "platform/x11/screen_grabber.h"

#include <gst/app/gstappsrc.h>

#include <pthread.h>

#include <vector>

#include <stdexcept>

namespace corvana::rtc {

using namespace detail;

namespace {

using Clock = std::chrono::steady_clock;

// A still screen is sent again this often: the viewer keeps seeing a live stream, and a change
// after a long pause almost never has to wait for the frame cap.
constexpr auto keepAlive = std::chrono::seconds(1);
// One picture this long after the last change, before the keep-alives: the viewer notices a
// lost packet only when a later one arrives, and the last packet of a change (the last
// keystroke before a pause) would otherwise wait a whole keep-alive for its repair. Longer than
// the pauses within continuous typing or scrolling, so those send nothing extra.
constexpr auto trailing = std::chrono::milliseconds(300);

std::chrono::nanoseconds intervalOf(int framesPerSecond) {
    return std::chrono::nanoseconds(std::chrono::seconds(1)) / std::max(1, framesPerSecond);
}

// The element's running time now: what its pipeline would stamp a buffer arriving now with.
// None until the element has a clock (before its pipeline plays).
GstClockTime runningTimeOf(GstElement* element) {
    GstClock* clock = gst_element_get_clock(element);
    if (!clock) return GST_CLOCK_TIME_NONE;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(element);
    return now > base ? now - base : 0;
}

} // namespace

// What the capture thread shares with the rest: the grabber (used on that thread only, except
// wake()), the consumer and the requests.
struct CaptureSource::Worker {
    CaptureSource::Options options;
    std::unique_ptr<x11::ScreenGrabber> grabber;
    std::weak_ptr<CaptureSource> owner;
    std::atomic<bool> stopping{false};
    std::atomic<bool> refresh{false};
    std::atomic<int> consumerFramerate{0};
    std::mutex mutex;
    GstElement* consumer = nullptr; // guarded by mutex
    bool consumerHasCaps = false;   // guarded by mutex
    quint64 consumerGeneration = 0; // guarded by mutex; counts setConsumer() calls
    CapsPtr caps;                   // of every picture, set before the thread starts
    GstVideoInfo layout{};          // the same, as a buffer layout
    std::vector<unsigned char> frame; // capture thread: the last picture as I420
    bool frameCurrent = false;        // capture thread: `frame` holds every change so far
    RowSplitter rows{"capture-rows"}; // capture thread

    ~Worker() {
        if (consumer) gst_object_unref(consumer);
    }

    std::chrono::nanoseconds frameInterval() const {
        const int consumerRate = consumerFramerate.load();
        const int rate = consumerRate > 0 ? std::min(consumerRate, options.maxFramerate) : options.maxFramerate;
        return intervalOf(rate);
    }

    bool hasConsumer() {
        std::lock_guard lock(mutex);
        return consumer != nullptr;
    }

    // Takes one picture and hands it to the consumer; false when the server refused it. The
    // picture is converted to the encoder's I420 here, straight from where the server put it:
    // one pass on this thread instead of a copy plus a conversion stage in the pipeline.
    // `takenAtSteady` is set to the moment the picture was stamped, for pacing the next one: read
    // after the stamp, so two stamps are never closer than the pacing.
    bool sendFrame(std::optional<Clock::time_point>& takenAtSteady) {
        // Stamped when taken, not when pushed: the sender's frame cap sees the capture's own
        // spacing, so a conversion that a busy machine delays cannot make the next picture
        // (often the one showing a change) look early and be dropped.
        GstClockTime takenAt = GST_CLOCK_TIME_NONE;
        quint64 stampedFor = 0;
        {
            std::lock_guard lock(mutex);
            stampedFor = consumerGeneration;
            if (consumer) takenAt = runningTimeOf(consumer);
        }
        takenAtSteady = Clock::now();
        const std::optional<x11::ScreenGrabber::Picture> picture = grabber->grabInPlace();
        if (!picture) return false;
        if (!hasConsumer()) {
            frameCurrent = false; // this picture's changes never reached the frame
            return true;
        }
        // Only the rows that changed are converted again; the encoder still gets a whole frame,
        // copied from the last one. Both halves of the picture go on at once, each converting
        // its own changed rows and copying its own rows.
        const int height = GST_VIDEO_INFO_HEIGHT(&layout);
        const int changedTop = frameCurrent ? picture->changedTop : 0;
        const int changedBottom = frameCurrent ? picture->changedBottom : height;
        frame.resize(GST_VIDEO_INFO_SIZE(&layout));
        frameCurrent = true;
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, frame.size(), nullptr);
        GstMapInfo map{};
        if (buffer && !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            gst_buffer_unref(buffer);
            buffer = nullptr;
        }
        rows.run(0, height, [&](int top, int bottom) {
            // Part bounds are even, so widening to whole chroma rows stays inside the part.
            convertBgrxRows(picture->pixels, picture->bytesPerLine, layout, frame.data(), std::max(top, changedTop),
                            std::min(bottom, changedBottom));
            if (buffer) copyI420Rows(layout, frame.data(), map.data, top, bottom);
        });
        // Out of memory is not the screen's fault: the next picture tries again.
        if (!buffer) return true;
        gst_buffer_unmap(buffer, &map);
        // Pushed under the lock: once setConsumer() has let go of a consumer, it gets nothing more.
        std::lock_guard lock(mutex);
        if (!consumer) {
            gst_buffer_unref(buffer);
            return true;
        }
        // Taken for no consumer or another one: stamped now, and the next picture paced from now.
        if (stampedFor != consumerGeneration || !GST_CLOCK_TIME_IS_VALID(takenAt)) {
            takenAt = runningTimeOf(consumer);
            takenAtSteady = Clock::now();
        }
        GST_BUFFER_PTS(buffer) = takenAt;
        GST_BUFFER_DTS(buffer) = takenAt;
        GstAppSrc* appsrc = GST_APP_SRC(consumer);
        if (!consumerHasCaps) {
            gst_app_src_set_caps(appsrc, caps.get());
            consumerHasCaps = true;
        }
        // Before its pipeline has a clock, the consumer stamps on arrival (do-timestamp).
        gst_app_src_push_buffer(appsrc, buffer);
        return true;
    }

    void reportFirst(bool ok) {
        postIfAlive(owner, [ok](CaptureSource& s) {
            if (!s.m_firstFrame) return;
            if (ok) s.m_firstFrame->resolve();
            else s.m_firstFrame->reject(std::make_exception_ptr(std::runtime_error("the screen could not be read")));
        });
    }

    void run() {
        pthread_setname_np(pthread_self(), "capture-source"); // benchmarks count its CPU by name
        const bool tick = options.pacing == CapturePacing::Tick || !grabber->watchesChanges();
        bool pending = true; // a picture is due (the first one at once)
        bool sawFrame = false;
        bool failing = false;
        std::optional<Clock::time_point> lastSent;
        bool trailingDue = false; // the last picture sent was a change
        bool byChange = true;     // the picture about to be taken is one
        while (!stopping.load()) {
            if (refresh.exchange(false)) pending = byChange = true;
            auto now = Clock::now();
            if (!pending) {
                const auto idle = trailingDue ? std::chrono::nanoseconds(trailing) : std::chrono::nanoseconds(keepAlive);
                const auto due = lastSent ? *lastSent + (tick ? frameInterval() : idle) : now;
                if (now < due) {
                    const bool changed = tick ? (grabber->pause(due - now), false) : grabber->waitForChange(due - now);
                    pending = byChange = changed;
                    continue;
                }
                pending = true;
                byChange = false;
            }
            if (sawFrame && !hasConsumer()) {
                // Nobody to send to: wait for a consumer (it asks for a picture) or the next
                // keep-alive, taking nothing.
                grabber->pause(keepAlive);
                pending = false;
                continue;
            }
            now = Clock::now();
            if (lastSent && now < *lastSent + frameInterval()) {
                grabber->pause(*lastSent + frameInterval() - now);
                continue;
            }
            pending = false;
            const bool sent = sendFrame(lastSent);
            trailingDue = sent && byChange;
            if (sent && !sawFrame) reportFirst(true);
            if (!sent && !sawFrame) {
                reportFirst(false);
                return;
            }
            sawFrame = true;
            if (!sent && !failing) qCWarning(lcRtc) << "the screen could not be read; retrying";
            failing = !sent;
        }
    }
};

std::shared_ptr<CaptureSource> CaptureSource::start(const Options& options, Completion<void> firstFrame) {
    ensureGstreamer();
    std::shared_ptr<CaptureSource> self(new CaptureSource(options));
    self->m_firstFrame = firstFrame;
    auto worker = std::make_shared<Worker>();
    worker->options = options;
    worker->owner = self;
    worker->grabber = std::make_unique<x11::ScreenGrabber>(x11::ScreenGrabber::Options{
        options.displayName, options.area, true, options.pacing == CapturePacing::Damage});
    qCDebug(lcRtc) << "capturing" << options.area << (worker->grabber->watchesChanges() ? "on change" : "on a tick")
                   << (worker->grabber->usesSharedMemory() ? "through shared memory" : "through XGetImage");
    worker->caps.reset(i420CapsFor(worker->grabber->width(), worker->grabber->height(), options.maxFramerate));
    gst_video_info_from_caps(&worker->layout, worker->caps.get());
    self->m_worker = worker;
    self->m_thread = std::thread([worker] { worker->run(); });
    return self;
}

CaptureSource::~CaptureSource() {
    // Normally stop() has ended the thread already.
    if (!m_thread.joinable()) return;
    m_worker->stopping = true;
    m_worker->grabber->wake();
    if (m_thread.get_id() == std::this_thread::get_id()) m_thread.detach();
    else m_thread.join();
}

void CaptureSource::setConsumer(GstElement* appsrc) {
    {
        std::lock_guard lock(m_worker->mutex);
        if (m_worker->consumer) gst_object_unref(m_worker->consumer);
        m_worker->consumer = appsrc ? GST_ELEMENT(gst_object_ref(appsrc)) : nullptr;
        m_worker->consumerHasCaps = false;
        ++m_worker->consumerGeneration;
    }
    if (appsrc) requestFrame();
}

void CaptureSource::requestFrame() {
    m_worker->refresh = true;
    m_worker->grabber->wake();
}

void CaptureSource::setConsumerFramerate(int framesPerSecond) { m_worker->consumerFramerate = framesPerSecond; }

Completion<void> CaptureSource::stop() {
    if (m_stopped) return *m_stopped;
    Completion<void> done;
    m_stopped = done;
    if (m_firstFrame) m_firstFrame->reject(std::make_exception_ptr(std::runtime_error("capture stopped")));
    setConsumer(nullptr);
    m_worker->stopping = true;
    m_worker->grabber->wake();
    if (!m_thread.joinable()) {
        done.resolve();
        return done;
    }
    // A picture in progress finishes first; never wait for it on the UI thread.
    auto thread = std::make_shared<std::thread>(std::move(m_thread));
    runInBackground([thread, done]() mutable {
        thread->join();
        postToMain([done]() mutable { done.resolve(); });
    });
    return done;
}

} // namespace corvana::rtc
