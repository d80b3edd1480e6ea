// Two real transports in one process stream a real X screen to each other.

#include "platform/x11/x11_monitors.h"
#include "services/media/screen_capture_service.h"
#include "services/media/webrtc_service.h"
#include "task_runner.h"
#include "webrtc_peer_pair.h"
#include "xvfb_screen.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <QTimer>

#include <memory>

#include <X11/Xlib.h>

using namespace corvana;
using namespace corvana::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const QString sessionId = WebRtcPeerPair<>::sessionId;

using Peers = WebRtcPeerPair<>;

// Whether a rate measured over a window of about two seconds stays within a preset's frame
// cap: a frame or two of timing at the window's edges, plus a few per cent. How close the
// rate gets to the cap depends on the machine's load, so only the bound is checked here;
// rates themselves are measured by the benchmarks.
bool withinCap(double rate, int cap) { return rate <= cap * 1.1 + 1.0; }

// Frames decoded by the viewer during `window`, as a rate.
double measuredRate(WebRtcService& viewer, std::chrono::milliseconds window) {
    runTask(sleep(std::chrono::milliseconds(500))); // let the switch settle
    runTask(viewer.refreshStats());
    const auto before = viewer.stats().framesDecoded().value_or(0);
    QElapsedTimer clock;
    clock.start();
    runTask(sleep(window), window + 5s);
    runTask(viewer.refreshStats());
    const auto after = viewer.stats().framesDecoded().value_or(0);
    return double(after - before) * 1000.0 / double(clock.elapsed());
}

// This process's threads and open descriptors.
std::pair<int, int> threadsAndDescriptors() {
    int threads = -1;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Threads:")) threads = line.mid(8).trimmed().toInt();
        }
    }
    const int descriptors = int(QDir(QStringLiteral("/proc/self/fd"))
                                    .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                                    .size());
    return {threads, descriptors};
}

// A window over the whole screen that changes colour at 60 Hz: the host captures on change, so
// frame rates are only measured against the caps while the picture moves.
class MovingPicture {
public:
    explicit MovingPicture(const QString& displayName) : m_display(XOpenDisplay(displayName.toLatin1().constData())) {
        if (!m_display) return;
        const int screen = DefaultScreen(m_display);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        m_window = XCreateWindow(m_display, RootWindow(m_display, screen), 0, 0,
                                 unsigned(DisplayWidth(m_display, screen)), unsigned(DisplayHeight(m_display, screen)),
                                 0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_step = (m_step + 1) % 256;
            XSetWindowBackground(m_display, m_window, (unsigned long)(m_step) << 8 | 0x400000);
            XClearWindow(m_display, m_window);
            XFlush(m_display);
        });
        m_timer.start(16);
    }
    ~MovingPicture() {
        m_timer.stop();
        if (!m_display) return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }

private:
    Display* m_display;
    Window m_window = 0;
    QTimer m_timer;
    int m_step = 0;
};

QSize receivedSize(WebRtcService& viewer) {
    if (!viewer.remoteStream() || viewer.remoteStream()->tracks().empty()) return {};
    return viewer.remoteStream()->tracks().front()->frameSize();
}

} // namespace

class TstWebRtcTransport : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<AnyXDisplay> m_display;

private Q_SLOTS:
    void initTestCase() { m_display = std::make_unique<AnyXDisplay>(); }

    void streamsTheScreenAndCarriesText() {
        MovingPicture moving(m_display->displayName());
        Peers peers(m_display->displayName());
        peers.connect();
        QVERIFY(waitUntil([&] { return peers.bothConnected(); }, 20s));
        QVERIFY(peers.host.localStream());

        // Text both ways on the "input" channel.
        QSignalSpy atHost(&peers.host, &WebRtcService::incomingData);
        QSignalSpy atViewer(&peers.viewer, &WebRtcService::incomingData);
        runTask(peers.viewer.send(QStringLiteral(R"({"type":"ping","id":"1"})")));
        QVERIFY(waitUntil([&] { return atHost.count() == 1; }, 5s));
        QCOMPARE(atHost.at(0).at(0).toString(), QStringLiteral(R"({"type":"ping","id":"1"})"));
        runTask(peers.host.send(QStringLiteral("pong")));
        QVERIFY(waitUntil([&] { return atViewer.count() == 1; }, 5s));
        QCOMPARE(atViewer.at(0).at(0).toString(), QStringLiteral("pong"));

        // Every session starts at medium: the monitor's size / 1.5 at 20 frames per second.
        const QSize monitor = x11Monitors(m_display->displayName()).front().area().size();
        const auto scaled = [&](double by) { return QSize(int(monitor.width() / by) & ~1, int(monitor.height() / by) & ~1); };
        runTask(peers.host.setQuality(VideoQuality::medium));
        // The video track may arrive a moment after the data channel opened.
        QVERIFY(waitUntil([&] { return peers.viewer.remoteStream() != nullptr; }, 10s));
        QVERIFY(waitUntil([&] { return receivedSize(peers.viewer) == scaled(1.5); }, 10s));
        const double medium = measuredRate(peers.viewer, 2000ms);
        QVERIFY2(medium > 0 && withinCap(medium, 20), qPrintable(QString::number(medium)));

        runTask(peers.host.setQuality(VideoQuality::low));
        QVERIFY(waitUntil([&] { return receivedSize(peers.viewer) == scaled(2.0); }, 10s));
        const double low = measuredRate(peers.viewer, 2000ms);
        QVERIFY2(low > 0 && withinCap(low, 10), qPrintable(QString::number(low)));

        // Statistics from the decode branch and the measured round trip.
        QVERIFY(waitUntil(
            [&] {
                const auto& s = peers.viewer.stats();
                return s.framesDecoded().value_or(0) > 0 && s.roundTripTimeMs().has_value();
            },
            5s));
        const auto stats = peers.viewer.stats();
        QCOMPARE(stats.frameWidth(), std::optional<qint64>(scaled(2.0).width()));
        QCOMPARE(stats.frameHeight(), std::optional<qint64>(scaled(2.0).height()));
        QCOMPARE(stats.relayed(), std::optional<bool>(false));
        QVERIFY(*stats.roundTripTimeMs() > 0);
        qInfo("medium %.1f fps, low %.1f fps, round trip %.2f ms", medium, low, *stats.roundTripTimeMs());
        QVERIFY(stats.framesPerSecond().has_value());

        runTask(peers.viewer.close());
        runTask(peers.host.close());
        QCOMPARE(peers.viewer.status(), WebRtcStatus::idle);
        QVERIFY(peers.viewer.stats().isEmpty());
        QVERIFY(!peers.host.localStream());
    }

    // Both roles give back what a session took: a leaked pipeline keeps two threads and some
    // twenty sockets per session.
    void repeatedSessionsGiveBackTheirThreadsAndDescriptors() {
        Peers peers(m_display->displayName());
        const ScreenSource source = peers.source();
        const auto session = [&] {
            runTask(peers.host.start(false, sessionId, std::nullopt, source), 15s);
            runTask(peers.viewer.start(true, sessionId, std::nullopt), 15s);
            const bool connected = waitUntil(
                [&] {
                    return peers.bothConnected() && peers.viewer.remoteStream() &&
                           !peers.viewer.remoteStream()->tracks().front()->currentFrame().isNull();
                },
                20s);
            runTask(peers.viewer.close(), 10s);
            runTask(peers.host.close(), 10s);
            return connected;
        };
        QVERIFY(session());
        // Streaming threads return to GStreamer's pool and linger there a while: wait until
        // the counts stop moving.
        auto base = threadsAndDescriptors();
        QVERIFY(waitUntil(
            [&] {
                runTask(sleep(300ms));
                const auto now = threadsAndDescriptors();
                const bool steady = now == base;
                base = now;
                return steady;
            },
            15s));
        for (int round = 2; round <= 6; ++round) {
            QVERIFY2(session(), qPrintable(QStringLiteral("session %1 did not connect").arg(round)));
            std::pair<int, int> now;
            const bool settled = waitUntil(
                [&] {
                    now = threadsAndDescriptors();
                    return now.first <= base.first + 4 && now.second <= base.second + 8;
                },
                15s);
            QVERIFY2(settled, qPrintable(QStringLiteral("after session %1: %2 threads, %3 descriptors; "
                                                        "after the first: %4 threads, %5 descriptors")
                                             .arg(round)
                                             .arg(now.first)
                                             .arg(now.second)
                                             .arg(base.first)
                                             .arg(base.second)));
        }
    }
};

QTEST_GUILESS_MAIN(TstWebRtcTransport)
#include "tst_webrtc_transport.moc"
