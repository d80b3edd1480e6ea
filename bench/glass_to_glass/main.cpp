// Glass-to-glass latency: a painter draws a frame counter on an Xvfb screen at 60 Hz; the host
// transport captures and sends it, the viewer transport decodes it and reads the counter back.
// The same capture, encoder and decoder settings over plain RTP on loopback UDP give the
// baseline. Prints one JSON line.

#include "counter_painter.h"
#include "busy_workload.h"
#include "frame_samples.h"
#include "impaired_runs.h"
#include "presented_path.h"
#include "session_role.h"
#include "features/shell/scene_graph_backend.h"
#include "services/media/screen_capture_service.h"
#include "services/media/webrtc_service.h"
#include "task_runner.h"
#include "xvfb_screen.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

using namespace corvana;
using namespace corvana::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using Samples = FrameSamples;

// Time given to the stream before a window, and the window's length; the presented path is
// measured with the same two values.
constexpr auto warmup = 1500ms;
constexpr auto window = 6s;

// CPU seconds per thread name, from /proc.
std::map<QString, double> threadCpu() {
    // Keyed by name and thread id, as in "queue#123", because several threads can carry the same
    // name and their times must be subtracted one by one.
    std::map<QString, double> out;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const auto& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        // A thread may end between the listing and this open; it is then left out.
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        const QString line = QString::fromUtf8(stat.readAll());
        // The name stands in parentheses and may itself hold spaces or brackets, so splitting
        // starts after the last ")" and the space behind it. Index 0 is then the state field, and
        // 11 and 12 are user and system time in clock ticks: 150 ticks at 100 per second are 1.5
        // s.
        const QStringList fields = line.mid(line.lastIndexOf(u')') + 2).split(u' ');
        if (fields.size() < 13) continue;
        out[name + QStringLiteral("#") + tid] = (fields[11].toDouble() + fields[12].toDouble()) / tick;
    }
    return out;
}

// User plus system time of the whole process. Unlike the per-thread list it also holds threads
// that have already ended, but not running child processes.
double processCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Host threads: capture (and its conversion helper), the sending branch and the encoder (x264's
// workers inherit the name of the thread that opened the encoder). Viewer threads: jitter
// buffer, depayloader, decoder and the conversion helper. The transport's network threads are counted on neither side.
bool isHostThread(const QString& name) {
    return name.startsWith(QLatin1String("capture-")) || name.startsWith(QLatin1String("video-input")) ||
           name.startsWith(QLatin1String("queue"));
}
bool isViewerThread(const QString& name) {
    // Prefixes are compared because elements append numbers and pad names. Linux keeps at most 15
    // characters of a thread name, exactly the length of "rtpjitterbuffer", so a longer prefix
    // there would match nothing.
    return name.startsWith(QLatin1String("rtpjitterbuffer")) || name.startsWith(QLatin1String("avdec")) ||
           name.startsWith(QLatin1String("rtpssrcdemux")) || name.startsWith(QLatin1String("rtpptdemux")) ||
           name.startsWith(QLatin1String("decode-rows"));
}

// Joins the window's frame figures with the CPU used between two threadCpu() snapshots. Threads
// that ended inside the window are absent from the second snapshot, so their time shows only in
// process_cpu_cores.
json summarise(Samples& samples, double seconds, double cpuSeconds, const std::map<QString, double>& before,
               const std::map<QString, double>& after) {
    double host = 0;
    double viewer = 0;
    json threads = json::object();
    for (const auto& [name, cpu] : after) {
        const auto it = before.find(name);
        // A thread that started inside the window has no earlier entry, so all its time belongs to
        // the window.
        const double used = cpu - (it == before.end() ? 0 : it->second);
        if (used <= 0) continue;
        const QString base = name.left(name.indexOf(u'#'));
        // Dropping the id adds threads of one name together: two that used 1.5 s each in a 6 s
        // window make 0.25 + 0.25 = 0.5 cores.
        threads[base.toStdString()] = threads.value(base.toStdString(), 0.0) + used / seconds;
        if (isHostThread(base)) host += used;
        if (isViewerThread(base)) viewer += used;
    }
    json out = samples.figures(seconds);
    out.update(json{{"process_cpu_cores", cpuSeconds / seconds},
                    {"host_cpu_cores", host / seconds},
                    {"viewer_cpu_cores", viewer / seconds},
                    {"thread_cpu_cores", threads}});
    return out;
}

// Waits out the warm-up, then opens the window by resetting the samples just before the CPU
// readings. What was gathered earlier, such as frames at the previous quality, is discarded.
json measure(Samples& samples) {
    runTask(sleep(warmup), warmup + 5s);
    samples.reset();
    const auto before = threadCpu();
    const double cpu = processCpu();
    QElapsedTimer clock;
    clock.start();
    runTask(sleep(std::chrono::duration_cast<std::chrono::milliseconds>(window)), window + 5s);
    // The time that really passed, not the nominal window, is the divisor for the rates, so a
    // sleep that runs long does not inflate them.
    const double seconds = double(clock.elapsed()) / 1000.0;
    return summarise(samples, seconds, processCpu() - cpu, before, threadCpu());
}

// Called by the appsink for a new frame, on a GStreamer streaming thread; FrameSamples' lock
// covers the hand-over to the measuring thread. The pulled sample is owned here and released at
// the end.
GstFlowReturn onBaselineSample(GstElement* sink, gpointer data) {
    auto* context = static_cast<std::pair<Samples*, CounterPainter*>*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    // The sink gives no sample once it has stopped or reached the end of the stream.
    if (!sample) return GST_FLOW_EOS;
    // Taken before mapping and reading the picture, so the cost of finding the counter is not
    // counted as latency.
    const qint64 now = steadyNowNs();
    GstVideoInfo info;
    GstMapInfo map;
    // The buffer is mapped only if the caps could be read, and unmapped only inside this branch,
    // so the two calls stay paired.
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
        context->first->frame(*context->second,
                              CounterPainter::readBgrx(map.data, GST_VIDEO_INFO_WIDTH(&info),
                                                       GST_VIDEO_INFO_HEIGHT(&info),
                                                       GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)),
                              now);
        gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// The `high` settings without WebRTC: same capture, encoder, payloader, jitter buffer latency
// and decoder, over RTP on loopback UDP.
json baseline(const QString& display, CounterPainter& painter) {
    // One pipeline holds two chains, joined only by the UDP port: capture to udpsink, and udpsrc
    // to appsink. The leaky one-buffer queue drops old pictures before the encoder, and the sink
    // hands over frames without waiting for their clock time, keeping just the newest, so no
    // backlog adds to the latency.
    const QString description = QStringLiteral(
        "ximagesrc display-name=%1 show-pointer=true use-damage=false ! video/x-raw,framerate=30/1 ! "
        "videoconvert ! queue leaky=downstream max-size-buffers=1 max-size-bytes=0 max-size-time=0 ! "
        "x264enc tune=zerolatency speed-preset=ultrafast bitrate=6000 key-int-max=60 ! "
        "video/x-h264,profile=constrained-baseline ! rtph264pay pt=96 config-interval=-1 aggregate-mode=zero-latency ! "
        "udpsink host=127.0.0.1 port=50999 sync=false async=false "
        "udpsrc port=50999 caps=\"application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000\" ! "
        "rtpjitterbuffer latency=10 ! rtph264depay ! h264parse ! avdec_h264 thread-type=slice ! videoconvert ! "
        "video/x-raw,format=BGRx ! appsink name=sink sync=false max-buffers=1 drop=true emit-signals=true")
                                    .arg(display);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline) {
        const std::string text = error ? error->message : "parse failed";
        if (error) g_error_free(error);
        return json{{"error", text}};
    }
    Samples samples;
    // The callback gets a plain pointer to this local pair, so the pair and the samples must stay
    // alive until the pipeline has stopped.
    std::pair<Samples*, CounterPainter*> context{&samples, &painter};
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_signal_connect(sink, "new-sample", G_CALLBACK(onBaselineSample), &context);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    json result = measure(samples);
    // Going to NULL ends the streaming threads, and with them the callbacks, before the local
    // context goes out of scope.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    // Looking the sink up by name returned a reference of its own, released apart from the
    // pipeline's.
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    // The impaired runs start this program again as one side of a session.
    if (const auto code = runSessionRole(argc, argv)) return *code;
    // The viewer's window (the presented path) goes to a display of its own.
    XvfbScreen viewerScreen(QSize(1920, 1080));
    // Both variables are read when the application object connects to its display, so they must be
    // set before it is constructed.
    qputenv("DISPLAY", viewerScreen.displayName().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    // The presented path draws the way the product's windows do on this machine.
    applySceneGraphBackend();
    gst_init(nullptr, nullptr);
    // A second screen for the painted counter, so that the viewer's window does not cover what is
    // captured.
    XvfbScreen screen(QSize(1920, 1080));
    CounterPainter painter(screen.displayName());
    painter.start();

    json out{{"benchmark", "glass_to_glass"}, {"screen", "1920x1080"}};
    // `--bed-runs clean,limit_2mbit_lifted`: only those runs through the test bed, nothing else.
    const QStringList arguments = QCoreApplication::arguments();
    // Needs a value after the option; without one the full benchmark runs. This branch prints its
    // line and exits with 0, also when the result holds an error.
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--bed-runs")); at >= 0 && at + 1 < arguments.size()) {
        BusyWorkload busy(screen.displayName(), painter);
        out["impaired_busy_high"] = busy.start() ? impairedRuns(screen.displayName(), painter, arguments[at + 1].split(u','))
                                                 : json{{"error", busy.problem().toStdString()}};
        painter.stop();
        std::cout << out.dump() << std::endl;
        return 0;
    }
    // An exception from any step ends the measurements, but the figures gathered so far are still
    // printed, with the reason under "error".
    try {
        // Runs before the two services exist, so the baseline does not share the processor with a
        // live session.
        out["baseline_high"] = baseline(screen.displayName(), painter);

        ScreenCaptureService capture(screen.displayName());
        WebRtcService viewer(capture, rtc::gstreamerPeerConnections(), QStringLiteral("stun:127.0.0.1:3478"));
        WebRtcService host(capture, rtc::gstreamerPeerConnections(), QStringLiteral("stun:127.0.0.1:3478"));
        // Both ends live in this process, so signals are passed straight from one service to the
        // other without a server.
        QObject::connect(&viewer, &WebRtcService::outgoingSignal, &host, [&](const json& m) { host.handleSignal(m); });
        QObject::connect(&host, &WebRtcService::outgoingSignal, &viewer, [&](const json& m) { viewer.handleSignal(m); });
        const auto sources = runTask(capture.sources(), 20s);
        const QString sessionId = QStringLiteral("0123456789abcdef0123456789abcdef");
        runTask(host.start(false, sessionId, std::nullopt, sources.front()), 15s);
        runTask(viewer.start(true, sessionId, std::nullopt), 15s);
        // The stream is required as well as the status, because its first track is used right
        // below.
        if (!waitUntil([&] { return viewer.status() == WebRtcStatus::connected && viewer.remoteStream(); }, 20s)) {
            throw std::runtime_error("the transports did not connect");
        }
        Samples samples;
        auto track = viewer.remoteStream()->tracks().front();
        QObject::connect(track.get(), &rtc::MediaTrack::frameArrived, &app, [&] {
            // Stamped before the counter is read from the picture, as in the baseline, so both
            // latencies end at the same kind of point.
            const qint64 now = steadyNowNs();
            samples.frame(painter, CounterPainter::read(track->currentFrame()), now);
        });
        // The same samples object serves all three, since measure() clears it after the warm-up.
        // High comes last: the session then stays at that quality for the presented path and the
        // busy run.
        for (auto quality : {VideoQuality::low, VideoQuality::medium, VideoQuality::high}) {
            runTask(host.setQuality(quality));
            out[videoquality::name(quality).toStdString()] = measure(samples);
        }
        // If the baseline failed it has no p50, and the -1 passed instead leaves the ratio at -1.
        out["presented_high"] = measurePresentedPath(viewer.remoteStream(), painter, warmup, window,
                                                     out["baseline_high"].value("p50_ms", -1.0));
        // Full-screen motion with detail: the product first, on the session that runs, then the
        // raw pipeline, then the same through the impairment test bed.
        BusyWorkload busy(screen.displayName(), painter);
        if (!busy.start()) throw std::runtime_error(busy.problem().toStdString());
        out["busy_high"] = measure(samples);
        // The session is closed before the raw pipeline runs on the same busy screen, so the two
        // do not compete for the processor.
        runTask(viewer.close());
        runTask(host.close());
        out["baseline_busy_high"] = baseline(screen.displayName(), painter);
        out["impaired_busy_high"] = impairedRuns(screen.displayName(), painter);
        busy.stop();

        // The ratio compares medians: 44 ms against a baseline of 40 ms gives 1.1, within the 1.15
        // goal. It is -1 when there is no baseline figure.
        const double ours = out["high"]["p50_ms"].get<double>();
        const double base = out["baseline_high"].value("p50_ms", -1.0);
        out["high_p50_ratio_to_baseline"] = base > 0 ? ours / base : -1.0;
        const auto& high = out["high"];
        out["goals_met"] = {
            {"fps_at_least_28", high["fps"].get<double>() >= 28},
            {"p50_at_most_45ms", high["p50_ms"].get<double>() <= 45},
            {"p95_at_most_80ms", high["p95_ms"].get<double>() <= 80},
            {"ratio_at_most_1_15", out["high_p50_ratio_to_baseline"].get<double>() <= 1.15},
            {"host_cpu_at_most_1_core", high["host_cpu_cores"].get<double>() <= 1.0}};
        const auto& busyHigh = out["busy_high"];
        const double busyBase = out["baseline_busy_high"].value("p50_ms", -1.0);
        out["busy_high_p50_ratio_to_baseline"] = busyBase > 0 ? busyHigh["p50_ms"].get<double>() / busyBase : -1.0;
        // -1 means no figure and would pass an upper limit, so the latencies must also be at least
        // 0 and the ratio needs a measured baseline.
        out["busy_goals_met"] = {
            {"fps_at_least_28", busyHigh["fps"].get<double>() >= 28},
            {"p50_at_most_40ms", busyHigh["p50_ms"].get<double>() >= 0 && busyHigh["p50_ms"].get<double>() <= 40},
            {"p95_at_most_60ms", busyHigh["p95_ms"].get<double>() >= 0 && busyHigh["p95_ms"].get<double>() <= 60},
            {"ratio_at_most_1_15", busyBase > 0 && out["busy_high_p50_ratio_to_baseline"].get<double>() <= 1.15}};
        out["impaired_goals_met"] = impairedGoals(out["impaired_busy_high"]);
    } catch (const std::exception& e) {
        out["error"] = e.what();
    }
    painter.stop();
    std::cout << out.dump() << std::endl;
    // Only a top-level "error" makes the exit code 1; an error inside a single run's entry stays
    // in the output and leaves the code at 0.
    return out.contains("error") ? 1 : 0;
}
