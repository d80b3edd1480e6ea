// Two RandR monitors on one X screen: each is its own source, and sharing one sends only it.

#include "services/media/screen_capture_service.h"
#include "services/media/webrtc_service.h"
#include "task_runner.h"
#include "xvfb_screen.h"

#include <QTest>

using namespace corvana;
using namespace corvana::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {
// Both ends are started with this same id; it is the only thing they are told in common, as the
// rest travels in the signals.
const QString sessionId = QStringLiteral("0123456789abcdef0123456789abcdef");

// Share of pixels in `image` close to `color`.
double shareOf(const QImage& image, QColor color) {
    // Sampling each 8th pixel in both directions keeps the slow pixelColor calls few: a 960 × 1080
    // frame gives 120 × 135 = 16200 samples.
    int close = 0;
    int total = 0;
    for (int y = 0; y < image.height(); y += 8) {
        for (int x = 0; x < image.width(); x += 8) {
            const QColor c = image.pixelColor(x, y);
            ++total;
            // The bound is strict, so against white (255) a channel counts from 216 up. The slack
            // absorbs the colour shifts of lossy video coding.
            if (std::abs(c.red() - color.red()) < 40 && std::abs(c.green() - color.green()) < 40 &&
                std::abs(c.blue() - color.blue()) < 40) {
                ++close;
            }
        }
    }
    // An empty image has no samples and yields 0 instead of a division by zero.
    return total ? double(close) / total : 0;
}
} // namespace

// Splits one virtual screen into a blue and a white half, so that colour alone tells which monitor
// a thumbnail or a received video frame came from. The screen is set up once and only read by the
// tests.
class TstWebRtcMonitors : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<XvfbScreen> m_screen;

private Q_SLOTS:
    void initTestCase() {
        m_screen = std::make_unique<XvfbScreen>(QSize(1920, 1080));
        m_screen->setMonitors({{QStringLiteral("LEFT-1"), QRect(0, 0, 960, 1080)},
                               {QStringLiteral("RIGHT-1"), QRect(960, 0, 960, 1080)}});
        // The fills must cover exactly the monitor rectangles, since the tests tell the monitors
        // apart by colour.
        m_screen->fill(QRect(0, 0, 960, 1080), Qt::blue);
        m_screen->fill(QRect(960, 0, 960, 1080), Qt::white);
    }

    void eachMonitorIsASourceWithAThumbnail() {
        ScreenCaptureService capture(m_screen->displayName());
        const auto sources = runTask(capture.sources(), 20s);
        QStringList ids;
        for (const auto& s : sources) ids << s.id();
        // Guards the indexing below; on failure it prints the ids that were found.
        QVERIFY2(sources.size() == 2, qPrintable(ids.join(u',')));
        QCOMPARE(sources[0].id(), QStringLiteral("LEFT-1"));
        QCOMPARE(sources[1].id(), QStringLiteral("RIGHT-1"));
        for (const auto& source : sources) {
            QVERIFY(source.thumbnail());
            const QImage thumbnail = QImage::fromData(*source.thumbnail(), "PNG");
            QCOMPARE(thumbnail.size(), QSize(320, 180));
        }
        // The monitors are 960 × 1080: the thumbnail is letterboxed, its middle shows the monitor.
        const QImage right = QImage::fromData(*sources[1].thumbnail(), "PNG");
        // Scaled by 1/6 the monitor is 160 × 180, with 80 pixel bars left and right, so x = 160
        // lies in the picture.
        QCOMPARE(right.pixelColor(160, 90).lightness() > 200, true);
        const QImage left = QImage::fromData(*sources[0].thumbnail(), "PNG");
        // White has full blue as well; only the low red rules it out.
        QVERIFY(left.pixelColor(160, 90).blue() > 200 && left.pixelColor(160, 90).red() < 60);
    }

    void sharingTheSecondMonitorSendsOnlyIt() {
        ScreenCaptureService capture(m_screen->displayName());
        WebRtcService viewer(capture, rtc::gstreamerPeerConnections(), QStringLiteral("stun:127.0.0.1:3478"));
        WebRtcService host(capture, rtc::gstreamerPeerConnections(), QStringLiteral("stun:127.0.0.1:3478"));
        // Both directions are wired before either side starts, or the first signals would be lost.
        QObject::connect(&viewer, &WebRtcService::outgoingSignal, &host, [&](const json& m) { host.handleSignal(m); });
        QObject::connect(&host, &WebRtcService::outgoingSignal, &viewer, [&](const json& m) { viewer.handleSignal(m); });

        const auto sources = runTask(capture.sources(), 20s);
        QCOMPARE(sources.size(), size_t(2));
        runTask(host.start(false, sessionId, std::nullopt, sources[1]), 15s);
        runTask(viewer.start(true, sessionId, std::nullopt), 15s);
        QVERIFY(waitUntil([&] { return viewer.status() == WebRtcStatus::connected; }, 20s));
        runTask(host.setQuality(VideoQuality::high));
        QVERIFY(waitUntil(
            [&] {
                // Being connected does not mean a frame has been decoded yet, so the stream and
                // then its picture are waited for.
                return viewer.remoteStream() && !viewer.remoteStream()->tracks().front()->currentFrame().isNull();
            },
            10s));
        const QImage frame = viewer.remoteStream()->tracks().front()->currentFrame();
        // Capturing the whole X screen would give 1920 × 1080 here.
        QCOMPARE(frame.size(), QSize(960, 1080));
        // Only the white right-hand monitor; none of the blue one (the cursor is a few pixels).
        QVERIFY2(shareOf(frame, Qt::white) > 0.95, qPrintable(QString::number(shareOf(frame, Qt::white))));
        QVERIFY(shareOf(frame, Qt::blue) < 0.01);
        runTask(viewer.close());
        runTask(host.close());
    }
};

QTEST_GUILESS_MAIN(TstWebRtcMonitors)
#include "tst_webrtc_monitors.moc"
