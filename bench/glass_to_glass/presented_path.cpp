/*
 * Measures how much time showing a decoded frame in a real window adds. A counter value is
 * followed through three points: its arrival on the UI thread, the scene's sync, and the buffer
 * swap, where the differences are recorded. The values pass between threads as atomics, while the
 * result lists and the frame count share a mutex. The constructor connects the three points,
 * open() shows the window and waits for a first presented value, and measure() then samples one
 * window.
 */
#include "presented_path.h"

#include "features/viewer/video_output.h"
#include "platform/rtc/media_stream.h"
#include "platform/rtc/video_renderer.h"
#include "task_runner.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

using namespace corvana;
using namespace corvana::testing;
using nlohmann::json;

namespace {

// Works on a copy, as sorting would reorder the caller's list. Gives -1 for an empty one; the
// index is cut to the last element, so p 100 stays in range.
double percentileOf(std::vector<double> values, double p) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())))];
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string graphicsApiName(int api) {
    switch (api) {
    case QSGRendererInterface::Software: return "software";
    case QSGRendererInterface::OpenGL: return "opengl";
    case QSGRendererInterface::Vulkan: return "vulkan";
    // An unnamed value is written as its number, which includes the -1 passed when the window has
    // no renderer interface.
    default: return std::to_string(api);
    }
}

} // namespace

struct PresentedPath::Impl {
    std::shared_ptr<rtc::MediaStream> stream;
    std::shared_ptr<rtc::MediaTrack> track;
    const CounterPainter& painter;
    rtc::VideoRenderer renderer;
    QQuickWindow window;
    VideoOutput* output = nullptr;

    // When each counter value arrived on the UI thread (steady ns), by value.
    std::array<std::atomic<qint64>, 1 << CounterPainter::bits> arrived{};
    std::atomic<int> latest{-1};  // UI thread: the value the renderer holds now
    std::atomic<int> synced{-1};  // render thread: the value the scene took at its last sync
    std::atomic<qint64> syncedAt{0};
    int presented = -1;           // render thread
    std::atomic<bool> swapsOffUiThread{false};
    // Guards the three lists and the frame count below, which the swap handler fills while
    // measure() resets and reads them.
    std::mutex mutex;
    std::vector<double> addedMs;
    std::vector<double> wholeMs;
    std::vector<double> toSyncMs; // arrival to the scene's sync of that frame
    int frames = 0;

    Impl(std::shared_ptr<rtc::MediaStream> s, const CounterPainter& p) : stream(std::move(s)), painter(p) {}

    // Clears results only. The presented value and the arrival times stay, so a picture already on
    // screen is not counted again as new in the next window.
    void reset() {
        std::lock_guard lock(mutex);
        addedMs.clear();
        wholeMs.clear();
        toSyncMs.clear();
        frames = 0;
    }
};

PresentedPath::PresentedPath(std::shared_ptr<rtc::MediaStream> stream, const CounterPainter& painter)
    : m_impl(std::make_unique<Impl>(std::move(stream), painter)) {
    Impl& d = *m_impl;
    // With several video tracks the last one is kept. With none, no arrivals are recorded and
    // open() runs into its limit.
    for (const auto& track : d.stream->tracks())
        if (track->kind() == u"video") d.track = track;
    d.window.resize(1600, 900);
    d.output = new VideoOutput(d.window.contentItem());
    d.output->setSize(QSizeF(d.window.size()));
    // Before the renderer's own connection, so the arrival time is taken first.
    if (d.track) {
        QObject::connect(d.track.get(), &rtc::MediaTrack::frameArrived, &d.window, [&d] {
            const qint64 now = steadyNowNs();
            const auto value = CounterPainter::read(d.track->currentFrame());
            if (!value) return;
            // Only the first frame of a new value sets the time; a repeat would make the wait look
            // shorter. The time is stored before the value is published below, so a thread that
            // sees the new value also finds its arrival. The array has one slot per counter value.
            if (*value != d.latest.load()) d.arrived[size_t(*value) % d.arrived.size()] = now;
            d.latest = *value;
        });
    }
    // The GUI thread is blocked (or is this thread) while the scene synchronises, so the value
    // read here is the one the video item hands to the scene graph.
    QObject::connect(&d.window, &QQuickWindow::afterSynchronizing, &d.window,
                     [&d] {
                         const int value = d.latest.load();
                         // The scene may synchronise again without a new picture; the time is kept
                         // from the first sync that saw the value.
                         if (value != d.synced.load()) d.syncedAt = steadyNowNs();
                         d.synced = value;
                     },
                     Qt::DirectConnection);
    // Connected directly, so it runs on the thread that swaps the buffers and takes the time
    // there, without the delay of a queued call.
    QObject::connect(&d.window, &QQuickWindow::frameSwapped, &d.window, [&d] {
        const qint64 now = steadyNowNs();
        // Tells which render loop is in use: a swap on another thread than the window's means the
        // threaded one.
        d.swapsOffUiThread = QThread::currentThread() != d.window.thread();
        const int value = d.synced.load();
        // Swaps before the first value, or repeating the value shown last, are skipped, so
        // presented_fps counts new pictures and not screen refreshes.
        if (value < 0 || value == d.presented) return;
        d.presented = value;
        const qint64 arrived = d.arrived[size_t(value) % d.arrived.size()].load();
        const qint64 drawn = d.painter.drawnAt(value);
        std::lock_guard lock(d.mutex);
        ++d.frames;
        // The three differences are checked separately, so a frame without a usable draw time
        // still counts for the others. Drawn at 100 ms, arrived at 130, synced at 134 and swapped
        // at 142 give 12 ms added, 4 ms to the sync and 42 ms for the whole path.
        if (arrived > 0 && now >= arrived) d.addedMs.push_back(double(now - arrived) / 1e6);
        const qint64 syncedAt = d.syncedAt.load();
        if (arrived > 0 && syncedAt >= arrived) d.toSyncMs.push_back(double(syncedAt - arrived) / 1e6);
        if (drawn > 0 && now >= drawn) d.wholeMs.push_back(double(now - drawn) / 1e6);
    }, Qt::DirectConnection);
    d.renderer.setSource(d.stream);
    d.output->setVideoRenderer(&d.renderer);
}

// The window is hidden before the renderer is disposed of, and both happen while the members they
// use still exist.
PresentedPath::~PresentedPath() {
    m_impl->window.hide();
    runTask(m_impl->renderer.dispose());
}

// True once a readable counter value has been swapped to the screen; an empty window does not
// count.
bool PresentedPath::open(std::chrono::milliseconds limit) {
    m_impl->window.show();
    return waitUntil([this] { return m_impl->presented >= 0; }, limit);
}

json PresentedPath::measure(std::chrono::milliseconds warmup, std::chrono::milliseconds window) {
    runTask(sleep(warmup), warmup + std::chrono::seconds(5));
    // Discards what the warm-up collected, so the lists and the CPU reading cover the same stretch
    // of time.
    m_impl->reset();
    const double cpuBefore = processCpuSeconds();
    runTask(sleep(window), window + std::chrono::seconds(5));
    const double cpuUsed = processCpuSeconds() - cpuBefore;
    // Frames keep being swapped after the window, so the lock is held until all the figures are
    // taken from the lists.
    std::lock_guard lock(m_impl->mutex);
    const double seconds = double(window.count()) / 1000.0;
    QSGRendererInterface* renderer = m_impl->window.rendererInterface();
    const int api = renderer ? int(renderer->graphicsApi()) : -1;
    return json{{"render_loop", m_impl->swapsOffUiThread ? "threaded" : "basic"},
                {"graphics_api", graphicsApiName(api)},
                {"presented_fps", double(m_impl->frames) / seconds},
                {"process_cpu_cores", cpuUsed / seconds},
                {"added_p50_ms", percentileOf(m_impl->addedMs, 50)},
                {"added_p95_ms", percentileOf(m_impl->addedMs, 95)},
                {"arrival_to_sync_p50_ms", percentileOf(m_impl->toSyncMs, 50)},
                {"whole_p50_ms", percentileOf(m_impl->wholeMs, 50)},
                {"whole_p95_ms", percentileOf(m_impl->wholeMs, 95)}};
}

// Opens, measures and closes the window in one call, and adds the verdicts. If no frame is
// presented within 10 s, the result holds only an error.
json measurePresentedPath(std::shared_ptr<rtc::MediaStream> stream, const CounterPainter& painter,
                          std::chrono::milliseconds warmup, std::chrono::milliseconds window, double baselineP50Ms) {
    PresentedPath path(std::move(stream), painter);
    if (!path.open(std::chrono::seconds(10))) return json{{"error", "the window never drew a frame"}};
    json out = path.measure(warmup, window);
    const double whole = out["whole_p50_ms"].get<double>();
    // Needs both medians: a missing one is -1, and dividing by it or with it would give a
    // meaningless ratio.
    out["whole_p50_ratio_to_baseline"] = baselineP50Ms > 0 && whole > 0 ? whole / baselineP50Ms : -1.0;
    constexpr double frameIntervalMs = 1000.0 / 60.0;
    // One frame at 60 Hz is about 16.67 ms, so an added median of 12 ms passes and 18 ms fails;
    // -1, for no samples, fails too.
    out["goal_added_p50_at_most_one_frame"] = out["added_p50_ms"].get<double>() >= 0 &&
                                              out["added_p50_ms"].get<double>() <= frameIntervalMs;
    return out;
}
