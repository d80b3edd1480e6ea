// Interactive latency: on the host's X screen a full-screen window flips between two colours
// after a random idle gap of 100–250 ms; on the viewer's X screen the real viewer screen (the
// product's main window, full screen) shows the host, and one pixel inside the picture is read
// until it takes the new colour. Both screens are on this machine, so one clock times both.
// Runs with the capture taking a picture on change and, for comparison, on a fixed tick, at the
// high and medium presets. Prints one JSON line.

#include "app_window.h"
#include "colour_flipper.h"
#include "features/shell/ui_entries.h"
#include "features/viewer/viewer_screen.h"
#include "features/viewer/viewer_screens.h"
#include "peer_process.h"
#include "pixel_watch.h"
#include "providers/app_container.h"
#include "services/session/session_controller.h"
#include "services/session/session_service.h"
#include "signal_server_launcher.h"
#include "task_runner.h"
#include "temp_profile.h"
#include "xvfb_screen.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <iostream>
#include <random>
#include <thread>

using namespace corvana;
using namespace corvana::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Warm-up flips are painted and waited for like the others, but neither their times nor their
// misses count.
constexpr int warmupFlips = 5;
constexpr int measuredFlips = 60;
const QSize screenSize(1920, 1080);
const QString localStun = QStringLiteral("stun:127.0.0.1:9");
// The two must lie further apart than the pixel watch's tolerance of 24 in at least one channel,
// or the old colour would pass for the new one. Here red differs by 200 and blue by 180.
const QColor colours[2] = {QColor(230, 60, 40), QColor(30, 90, 220)};

bool isEvent(const json& e, const char* name) { return e.value("event", std::string()) == name; }

// `p` is in percent. Takes the sorted value at index p / 100 * n, held to the last one, without
// interpolating: of 60 values, p50 is index 30 and p95 index 57. With no values it gives -1, which
// no real latency can be.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    return values[index];
}

// The product's main window on the viewer's screen.
struct Viewer {
    // Declared before the window so that it is destroyed after it; the window runs on services
    // that come from this profile.
    TempProfile profile;
    AppWindow app;

    explicit Viewer(const QString& serverUrl) {
        ContainerOptions options;
        options.serverUrl = serverUrl;
        options.stunUrl = localStun;
        if (!app.load(profile.platformServices(), options)) throw std::runtime_error("the main window did not load");
    }
    ~Viewer() { app.stop(); }
    QQuickWindow* window() const { return app.window(); }
    // Null while there is no viewer screen, so callers have to check the result, and they ask
    // again each time instead of keeping the pointer.
    ViewerScreen* screen() {
        auto* screens = app.entries().findChild<ViewerScreens*>(QString(), Qt::FindDirectChildrenOnly);
        return screens ? screens->current() : nullptr;
    }
    const SessionState& session() { return app.container().sessionStateProvider().state(); }
};

// The host as a peer process of its own, with its profile and password file in a temporary folder.
// Construction returns only after the process has reported its connection to the signaling server,
// and the device id comes from that same event.
struct Host {
    QTemporaryDir dir;
    PeerProcess process;
    QString id;
    QString usedPassword;

    Host(const QString& serverUrl, const QString& displayName, bool tick) {
        // Lives only as long as this constructor, which is when the host process is started and
        // needs the host's screen as its display.
        ScopedDisplayVariable display(displayName);
        if (!process.start({QStringLiteral("--server"), serverUrl, QStringLiteral("--stun"), localStun,
                            QStringLiteral("--profile"), dir.filePath(QStringLiteral("host")), QStringLiteral("host"),
                            QStringLiteral("--approve"), QStringLiteral("view"), QStringLiteral("--password-file"),
                            dir.filePath(QStringLiteral("password")), QStringLiteral("--capture-pacing"),
                            tick ? QStringLiteral("tick") : QStringLiteral("change")})) {
            throw std::runtime_error("the host did not start");
        }
        const json registered = process.waitFor([](const json& e) {
            return isEvent(e, "signaling") && e.value("status", std::string()) == "connected";
        });
        if (registered.is_null()) throw std::runtime_error("the host did not register");
        id = QString::fromStdString(registered.value("deviceId", std::string()));
    }
    ~Host() { process.terminate(); }

    // The password of the next session (the host replaces it after each one).
    QString nextPassword() {
        // Polls the file until it holds a text that is neither empty nor the password handed out
        // last. A file that cannot be opened counts as empty, so the host may write it late.
        QString password;
        waitUntil(
            [&] {
                QFile file(dir.filePath(QStringLiteral("password")));
                password = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().trimmed()) : QString();
                return !password.isEmpty() && password != usedPassword;
            },
            20s);
        usedPassword = password;
        return password;
    }
};

// Flips the host's screen and times each flip on the viewer's screen, off the UI thread (the
// window must keep drawing meanwhile).
json measureFlips(ColourFlipper& flipper, const QString& viewerDisplay, QPoint pixel, int& colourIndex) {
    // While the worker runs, it alone touches the results and `colourIndex`. This thread reads
    // them after join(), so no lock is needed.
    std::vector<double> latencies;
    int missed = 0;
    QEventLoop loop;
    std::thread worker([&] {
        // Opened in the thread that uses it, so its X connection is not shared between threads.
        PixelWatch watch(viewerDisplay, pixel);
        qInfo() << "watching" << pixel << "showing" << watch.read() << "host painted" << colours[colourIndex];
        // The fixed seed gives every call the same sequence of gaps, which keeps presets and
        // pacings comparable.
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> idle(100, 250);
        for (int flip = 0; flip < warmupFlips + measuredFlips; ++flip) {
            std::this_thread::sleep_for(std::chrono::milliseconds(idle(random)));
            // The index belongs to the caller: the next call goes on from the colour now on
            // screen, so its first flip is a real change too.
            colourIndex = 1 - colourIndex;
            const QColor colour = colours[colourIndex];
            const qint64 sent = flipper.paint(colour);
            const qint64 seen = watch.waitFor(colour, 1s);
            if (flip < warmupFlips) continue;
            // Zero means the colour did not show within the second. Such a flip is counted here
            // and left out of the percentiles.
            if (seen == 0) ++missed;
            else latencies.push_back(double(seen - sent) / 1e6);
        }
        // Queued to the loop's own thread, so that even a quit posted before exec() begins is
        // handled once the loop runs.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return json{{"flips", measuredFlips},
                {"missed", missed},
                {"p50_ms", percentile(latencies, 50)},
                {"p95_ms", percentile(latencies, 95)},
                {"min_ms", latencies.empty() ? -1.0 : *std::min_element(latencies.begin(), latencies.end())}};
}

// Measures one whole session, at both presets, with the host capturing on a tick or on change. The
// screen is painted before the host starts, so its first picture already has the colour that
// `colourIndex` names. The viewer is shared between calls, which is why the session is ended and
// the window restored at the end.
json runPacing(Viewer& viewer, const QString& serverUrl, const XvfbScreen& hostScreen,
               const XvfbScreen& viewerScreen, bool tick) {
    ColourFlipper flipper(hostScreen.displayName());
    int colourIndex = 0;
    flipper.paint(colours[colourIndex]);
    Host host(serverUrl, hostScreen.displayName(), tick);
    SessionService& session = viewer.app.container().sessionServiceProvider();
    const QString password = host.nextPassword();
    // Refused until this side is registered with the server.
    bool requested = false;
    // Once a request is accepted, `requested ||` keeps a further evaluation of the condition from
    // sending another.
    waitUntil([&] { return requested = requested || session.requestConnection(host.id, password); }, 20s);
    if (!requested) {
        throw std::runtime_error("the request was refused: " + viewer.session().message.toStdString());
    }
    if (!waitUntil([&] { return viewer.screen() && viewer.screen()->videoVisible(); }, 40s)) {
        throw std::runtime_error("the viewer screen showed no picture");
    }
    viewer.window()->showFullScreen();
    viewer.window()->setGeometry(QRect(QPoint(0, 0), screenSize));
    json out;
    for (auto quality : {VideoQuality::high, VideoQuality::medium}) {
        runTask(session.requestQuality(quality), 10s);
        // The new value alone does not do; the change must no longer be pending either.
        if (!waitUntil([&] { return viewer.session().quality == quality && !viewer.session().qualityPending; }, 10s)) {
            throw std::runtime_error("the quality did not change");
        }
        runTask(sleep(1500ms), 5s); // the window settles in full screen, the encoder in its preset
        QQuickItem* video = viewer.app.item(QStringLiteral("viewer-video"));
        if (!video) throw std::runtime_error("no video item");
        const QRectF content = video->property("contentRect").toRectF();
        // Away from the middle, where the host's pointer is drawn.
        const QPointF inside(content.x() + content.width() * 0.25, content.y() + content.height() * 0.3);
        // The pixel watch reads from the root window, so the point goes from item to scene to
        // screen coordinates. With a picture filling 1920x1080 at the origin, it is (480, 324).
        const QPoint pixel = viewer.window()->mapToGlobal(video->mapToScene(inside).toPoint());
        out[videoquality::name(quality).toStdString()] =
            measureFlips(flipper, viewerScreen.displayName(), pixel, colourIndex);
    }
    viewer.window()->showNormal();
    runTask(session.disconnect(), 10s);
    // The next run's request needs a viewer that is idle again.
    waitUntil([&] { return viewer.session().phase == SessionPhase::idle; }, 10s);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    json out{{"benchmark", "interactive_latency"}, {"screen", "1920x1080"}};
    try {
        XvfbScreen viewerScreen(screenSize);
        XvfbScreen hostScreen(screenSize);
        // The display and the platform plugin are picked when the application is built, so both
        // variables are set before it.
        ScopedDisplayVariable display(viewerScreen.displayName());
        qputenv("QT_QPA_PLATFORM", "xcb");
        QGuiApplication app(argc, argv);
        // The fixtures find corvana-peer and corvana-signal in the build folder.
        if (qEnvironmentVariableIsEmpty("CORVANA_BUILD_DIR")) {
            qputenv("CORVANA_BUILD_DIR", QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../.."))
                                              .absolutePath()
                                              .toLocal8Bit());
        }
        // Destruction runs in reverse order: the viewer goes before the server it is connected to,
        // and both before the application and the screens.
        SignalServerLauncher server;
        if (!server.start()) throw std::runtime_error("the signaling server did not start");
        Viewer viewer(server.url());
        if (!viewer.app.show(QSize(), false)) throw std::runtime_error("the main window was not shown");
        out["change"] = runPacing(viewer, server.url(), hostScreen, viewerScreen, false);
        out["tick"] = runPacing(viewer, server.url(), hostScreen, viewerScreen, true);
        const json& high = out["change"]["high"];
        const json& medium = out["change"]["medium"];
        // Only the capture on change is held to the goals; the tick figures are for comparison.
        // The lower bound of 0 keeps a percentile of -1, where nothing was measured, from passing
        // as fast.
        out["goals_met"] = {
            {"high_p50_at_most_12ms", high["p50_ms"].get<double>() >= 0 && high["p50_ms"].get<double>() <= 12},
            {"high_p95_at_most_20ms", high["p95_ms"].get<double>() >= 0 && high["p95_ms"].get<double>() <= 20},
            {"no_missed_flip", high["missed"].get<int>() == 0 && medium["missed"].get<int>() == 0},
            {"medium_within_1_2x_high", medium["p50_ms"].get<double>() <= 1.2 * high["p50_ms"].get<double>()}};
    } catch (const std::exception& e) {
        // Figures stored before the failure stay in `out` and are printed along with the error.
        out["error"] = e.what();
    }
    std::cout << out.dump() << std::endl;
    // A goal that was not met does not change the exit code; only an error does.
    return out.contains("error") ? 1 : 0;
}
