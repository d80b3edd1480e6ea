/*
 * Draws synthetic video frames through the receive path and checks where and how they land on
 * screen. A frame pushed into the source passes through its track and stream to the renderer, and
 * VideoOutput paints the renderer's current frame; the size it is shown at travels back to the
 * source as presentationSize(). Frames may arrive after the push returns, so the tests wait for
 * the new state before they read rectangles or grabbed pixels. The fitting rule is also checked
 * alone, as a table of rectangles.
 */
#include "features/viewer/video_fit.h"
#include "features/viewer/video_output.h"
#include "platform/rtc/media_stream.h"
#include "platform/rtc/track_source.h"
#include "platform/rtc/video_renderer.h"
#include "task_runner.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace corvana;
using namespace corvana::testing;

namespace {
QImage solid(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A received video track bound to a renderer, as a session hands it to the viewer screen.
struct BoundRenderer {
    // Members are initialised in this order, so the source exists before the track that wraps it,
    // and the renderer, declared last, is destroyed first.
    std::shared_ptr<rtc::ReceiveSource> source = std::make_shared<rtc::ReceiveSource>();
    std::shared_ptr<rtc::MediaTrack> track = std::make_shared<rtc::MediaTrack>(QStringLiteral("video"), source);
    rtc::VideoRenderer renderer;

    BoundRenderer() {
        runTask(renderer.initialize());
        renderer.setSource(std::make_shared<rtc::MediaStream>(std::vector<std::shared_ptr<rtc::MediaTrack>>{track}));
    }
};
} // namespace

class TstVideoOutput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The graphics API has to be chosen before the first window exists, and initTestCase() runs
    // before the other slots. The software renderer works without a GPU.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void containRect_data() {
        QTest::addColumn<QSizeF>("frame");
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QRectF>("expected");
        // The scale is the smaller of the two ratios and the spare room is split evenly: min(400 /
        // 200, 300 / 100) = 2 gives 400 x 200, with (300 - 200) / 2 = 50 above and below.
        QTest::newRow("wide frame, letterbox") << QSizeF(200, 100) << QRectF(0, 0, 400, 300) << QRectF(0, 50, 400, 200);
        QTest::newRow("tall frame, pillarbox") << QSizeF(100, 200) << QRectF(0, 0, 400, 300) << QRectF(125, 0, 150, 300);
        QTest::newRow("same aspect") << QSizeF(1920, 1080) << QRectF(0, 0, 960, 540) << QRectF(0, 0, 960, 540);
        QTest::newRow("small frame grows") << QSizeF(16, 9) << QRectF(10, 10, 320, 360) << QRectF(10, 100, 320, 180);
        // Without a frame or without room there is no usable ratio, and an empty rectangle is
        // expected.
        QTest::newRow("no frame") << QSizeF() << QRectF(0, 0, 400, 300) << QRectF();
        QTest::newRow("no room") << QSizeF(16, 9) << QRectF(0, 0, 0, 300) << QRectF();
    }

    void containRect() {
        QFETCH(QSizeF, frame);
        QFETCH(QRectF, box);
        QFETCH(QRectF, expected);
        // The qualifier is needed: inside the class the plain name means this slot.
        QCOMPARE(corvana::containRect(frame, box), expected);
    }

    void drawsFramesContainFittedAndCentred() {
        BoundRenderer bound;
        auto& source = bound.source;
        auto& renderer = bound.renderer;

        QQuickWindow window;
        window.resize(400, 300);
        VideoOutput item(window.contentItem());
        item.setSize(QSizeF(400, 300));
        item.setRenderer(&renderer);
        QSignalSpy first(&item, &VideoOutput::firstFrameRendered);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!item.hasFrame());

        source->pushFrame(solid(QSize(200, 100), Qt::red), QSize(200, 100));
        QVERIFY(waitUntil([&] { return item.hasFrame(); }));
        QCOMPARE(item.frameSize(), QSize(200, 100));
        QCOMPARE(item.contentRect(), QRectF(0, 50, 400, 200));
        // The hook may already have fired while waiting for the frame above.
        QTRY_COMPARE(first.count(), 1);

        const QImage shot = window.grabWindow();
        QCOMPARE(shot.pixelColor(200, 150), QColor(Qt::red));
        // Rows 20 and 280 lie in the bars above 50 and below 250.
        QCOMPARE(shot.pixelColor(200, 20), QColor(Qt::black));
        QCOMPARE(shot.pixelColor(200, 280), QColor(Qt::black));

        // A new frame size refits; the first-frame hook fires only once per source.
        source->pushFrame(solid(QSize(100, 200), Qt::green), QSize(100, 200));
        QVERIFY(waitUntil([&] { return item.frameSize() == QSize(100, 200); }));
        const QImage second = window.grabWindow();
        QCOMPARE(second.pixelColor(200, 150), QColor(Qt::green));
        QCOMPARE(second.pixelColor(50, 150), QColor(Qt::black));
        // A second signal could arrive late, so the count is read again after some time with the
        // event loop running.
        QTest::qWait(50);
        QCOMPARE(first.count(), 1);

        runTask(renderer.dispose());
        QVERIFY(waitUntil([&] { return !item.hasFrame(); }));
    }

    // The source learns the size the picture is shown at; a frame converted at that size is
    // copied onto whole pixels, not scaled again, while the picture keeps its own size for
    // everything that maps positions onto it.
    void framesScaledToTheirPlaceAreDrawnPixelForPixel_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSizeF>("item");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("whole pixels") << QSize(200, 100) << QSizeF(400, 300) << QSize(400, 200);
        // contentRect() is (0, 49.75, 401, 200.5): drawn there, every column would blur.
        QTest::newRow("fractional place") << QSize(200, 100) << QSizeF(401, 300) << QSize(401, 201);
        // The source is told whole pixels: the scale is 600 / 1920 = 0.3125, and 1080 * 0.3125 =
        // 337.5 is rounded up to 338.
        QTest::newRow("smaller than the picture") << QSize(1920, 1080) << QSizeF(600, 400) << QSize(600, 338);
    }
    void framesScaledToTheirPlaceAreDrawnPixelForPixel() {
        QFETCH(QSize, picture);
        QFETCH(QSizeF, item);
        QFETCH(QSize, shown);
        BoundRenderer bound;
        auto& source = bound.source;
        auto& renderer = bound.renderer;
        QQuickWindow window;
        window.resize(item.toSize() + QSize(20, 20));
        VideoOutput output(window.contentItem());
        output.setPosition(QPointF(10, 10));
        output.setSize(item);
        output.setRenderer(&renderer);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The expected sizes and the pixel positions below take one item unit as one device pixel.
        QCOMPARE(window.effectiveDevicePixelRatio(), 1.0);

        source->pushFrame(solid(picture, Qt::red), picture);
        QVERIFY(waitUntil([&] { return output.hasFrame(); }));
        QCOMPARE(source->presentationSize(), shown);

        // One-pixel stripes: any scaling or a half-pixel offset would grey them.
        QImage stripes(shown, QImage::Format_RGB32);
        for (int x = 0; x < shown.width(); ++x) {
            for (int y = 0; y < shown.height(); ++y) stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        }
        source->pushFrame(stripes, picture);
        // hasFrame() is already true from the first frame, so the size of the current frame tells
        // that the stripes have arrived.
        QVERIFY(waitUntil([&] { return output.hasFrame() && renderer.currentFrame().size() == shown; }));
        QCOMPARE(output.frameSize(), picture);
        QCOMPARE(renderer.frameSize(), picture);
        const QRectF content = output.contentRect();
        QVERIFY(std::abs(content.width() - shown.width()) < 1 && std::abs(content.height() - shown.height()) < 1);

        const QImage shot = window.grabWindow();
        // The item sits 10 pixels into the window, and the picture starts on the nearest whole
        // pixel: 10 + 49.75 is drawn from row 60.
        const QPoint origin(qRound(10 + content.x()), qRound(10 + content.y()));
        // Neighbouring columns at both edges and in the middle differ in colour, so a shift or a
        // stretch that grows across the width shows up.
        for (const int x : {0, 1, 2, shown.width() / 2, shown.width() / 2 + 1, shown.width() - 2, shown.width() - 1}) {
            const QPoint at = origin + QPoint(x, shown.height() / 2);
            QVERIFY2(shot.pixel(at) == stripes.pixel(x, shown.height() / 2),
                     qPrintable(QStringLiteral("column %1 drawn as %2").arg(x).arg(shot.pixelColor(at).name())));
        }

        // Unbound, the track's frames are the picture's own size again.
        renderer.setSource(nullptr);
        QCOMPARE(source->presentationSize(), QSize());
    }
};

QTEST_MAIN(TstVideoOutput)
#include "tst_video_output.moc"
