// The X11 screen grabber against a private Xvfb: pictures of a monitor's area, change reports
// through XDamage, the drawn pointer, and waking a wait.
#include "platform/x11/screen_grabber.h"
#include "xvfb_screen.h"

#include <QTest>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

using namespace corvana;
using corvana::testing::XvfbScreen;
using namespace std::chrono_literals;

namespace {

// Runs the grabber on a 1280 x 720 screen that all tests share, capturing only its right half, so
// that drawing on the left half shows whether anything outside the area leaks into pictures or
// change reports. The tests draw with XvfbScreen::fill or move the pointer, wait for a change,
// take a picture and compare its pixels. Taking a picture is what uses up a reported change, so
// most tests grab once before they expect a wait to find nothing. Screen positions and picture
// positions differ by the area's left edge, 640.
const QSize kScreen(1280, 720);
// The area under test: the right half, as a second monitor would be.
const QRect kArea(640, 0, 640, 720);

// Expects tightly packed rows of four bytes per pixel, in the order blue, green, red and one
// ignored byte. With a width of 640, the point (5, 5) starts at byte (5 * 640 + 5) * 4 = 12820.
QColor pixelAt(const std::vector<unsigned char>& frame, int width, QPoint at) {
    const unsigned char* p = frame.data() + (qsizetype(at.y()) * width + at.x()) * 4;
    return QColor(p[2], p[1], p[0]);
}

// Moves the pointer to a position on the whole screen, through a connection of its own. XSync
// waits until the server has handled the move, so it has happened when this returns. A failing
// QVERIFY leaves only this helper, not the test that called it.
void warpPointer(const QString& displayName, QPoint to) {
    Display* display = XOpenDisplay(displayName.toLatin1().constData());
    QVERIFY(display);
    XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, to.x(), to.y());
    XSync(display, False);
    XCloseDisplay(display);
}

} // namespace

class TstScreenGrabber : public QObject {
    Q_OBJECT

    std::unique_ptr<XvfbScreen> m_screen;

    // The last option switches change reports on; withoutChangeReportsEveryWaitEndsChanged builds
    // its own options to switch them off.
    x11::ScreenGrabber::Options options(bool pointer = false) const {
        return x11::ScreenGrabber::Options{m_screen->displayName(), kArea, pointer, true};
    }

private Q_SLOTS:
    void initTestCase() { m_screen = std::make_unique<XvfbScreen>(kScreen); }

    // Runs before each test and each data row, since the screen keeps whatever the previous one
    // drew.
    void init() {
        m_screen->fill(QRect(QPoint(0, 0), kScreen), Qt::black);
        // The pointer away from the area, so it never shows in a picture by accident.
        warpPointer(m_screen->displayName(), QPoint(10, 10));
    }

    // The red half lies outside the area and must not show up. Screen column 960, where the blue
    // begins, is column 320 of the picture, so the two sampled points fall on either side of that
    // edge.
    void grabsTheAreaAsBgrx() {
        m_screen->fill(QRect(0, 0, 640, 720), QColor(255, 0, 0));
        m_screen->fill(QRect(640, 0, 320, 720), QColor(10, 200, 30));
        m_screen->fill(QRect(960, 0, 320, 720), QColor(20, 40, 250));
        x11::ScreenGrabber grabber(options());
        QCOMPARE(grabber.width(), 640);
        QCOMPARE(grabber.height(), 720);
        QVERIFY(grabber.usesSharedMemory());
        std::vector<unsigned char> frame(size_t(grabber.frameBytes()));
        QVERIFY(grabber.grab(frame.data()));
        QCOMPARE(pixelAt(frame, 640, QPoint(5, 5)), QColor(10, 200, 30));
        QCOMPARE(pixelAt(frame, 640, QPoint(330, 700)), QColor(20, 40, 250));

        // In place: the same rows, where the server put them.
        const auto picture = grabber.grabInPlace();
        QVERIFY(picture);
        // Rows in place may be longer than their 2560 bytes of pixels, so the loop steps by
        // bytesPerLine there and by 640 * 4 in the packed copy.
        QVERIFY(picture->bytesPerLine >= 640 * 4);
        for (int row = 0; row < 720; row += 7) {
            QVERIFY(std::memcmp(picture->pixels + row * picture->bytesPerLine, frame.data() + row * 640 * 4,
                                640 * 4) == 0);
        }
    }

    void reportsChangesInsideTheAreaOnly() {
        x11::ScreenGrabber grabber(options());
        QVERIFY(grabber.watchesChanges());
        std::vector<unsigned char> frame(size_t(grabber.frameBytes()));
        // The first picture is always due.
        QVERIFY(grabber.waitForChange(0ms));
        QVERIFY(grabber.grab(frame.data()));
        QVERIFY(!grabber.waitForChange(200ms));

        m_screen->fill(QRect(0, 0, 100, 100), Qt::white); // the other monitor
        QVERIFY(!grabber.waitForChange(300ms));

        m_screen->fill(QRect(700, 100, 50, 50), Qt::white);
        QVERIFY(grabber.waitForChange(5s));
        // Known until the next picture, which then shows the change.
        QVERIFY(grabber.waitForChange(0ms));
        // This picture uses up the change. The fill at screen column 700 starts at picture column
        // 60, so (80, 120) lies inside it.
        QVERIFY(grabber.grab(frame.data()));
        QCOMPARE(pixelAt(frame, 640, QPoint(80, 120)), QColor(Qt::white));
        QVERIFY(!grabber.waitForChange(200ms));
    }

    void drawsThePointerAndReportsItsMoves() {
        x11::ScreenGrabber grabber(options(true));
        std::vector<unsigned char> frame(size_t(grabber.frameBytes()));
        QVERIFY(grabber.grab(frame.data()));
        QVERIFY(!grabber.waitForChange(200ms));

        warpPointer(m_screen->displayName(), QPoint(kArea.x() + 300, 300));
        QVERIFY(grabber.waitForChange(5s));
        QVERIFY(grabber.grab(frame.data()));
        // Something of the pointer's picture is painted around its hot spot on the black screen.
        bool drawn = false;
        // The pointer now stands at (300, 300) in the picture. The shape of its image is not known
        // here, so one non-black pixel in the 40 x 40 square around that point is enough.
        for (int y = 280; y < 320 && !drawn; ++y) {
            for (int x = 280; x < 320 && !drawn; ++x) drawn = pixelAt(frame, 640, QPoint(x, y)) != QColor(Qt::black);
        }
        QVERIFY(drawn);

        // Without the pointer drawn, moving it is no change.
        x11::ScreenGrabber plain(options(false));
        QVERIFY(plain.grab(frame.data()));
        warpPointer(m_screen->displayName(), QPoint(kArea.x() + 100, 100));
        QVERIFY(!plain.waitForChange(300ms));
    }

    void readsOnlyChangedRowsAndStaysEqualToAFullPicture_data() {
        QTest::addColumn<bool>("pointer");
        QTest::newRow("without the pointer") << false;
        QTest::newRow("with the pointer drawn") << true;
    }
    void readsOnlyChangedRowsAndStaysEqualToAFullPicture() {
        QFETCH(bool, pointer);
        warpPointer(m_screen->displayName(), QPoint(kArea.x() + 200, 200));
        x11::ScreenGrabber grabber(options(pointer));
        auto first = grabber.grabInPlace();
        QVERIFY(first);
        QCOMPARE(first->changedTop, 0);
        // changedBottom is the row after the last one read, so a first picture covers 0 to 720.
        QCOMPARE(first->changedBottom, 720);

        // Each step changes the screen (or moves the pointer), then the picture read in part
        // must equal one read in full by a fresh grabber.
        struct Step {
            QRect fill;
            QColor colour;
            QPoint pointerTo; // null: the pointer stays
        };
        const std::vector<Step> steps = {
            {QRect(kArea.x() + 10, 101, 300, 49), QColor(200, 40, 40), {}},   // odd top row
            {QRect(kArea.x() + 400, 500, 20, 20), QColor(40, 200, 40), {}},   // small, far below
            {QRect(100, 300, 200, 200), QColor(40, 40, 200), {}},             // the other monitor only
            {QRect(), QColor(), QPoint(kArea.x() + 300, 600)},               // the pointer moves away
            {QRect(kArea.x(), 0, 640, 720), QColor(90, 90, 90), {}},          // the whole area
            {QRect(kArea.x() + 630, 715, 40, 40), QColor(250, 250, 10), {}},  // the last rows, partly outside
        };
        for (const Step& step : steps) {
            if (!step.fill.isNull()) m_screen->fill(step.fill, step.colour);
            if (!step.pointerTo.isNull()) warpPointer(m_screen->displayName(), step.pointerTo);
            // The pointer's move counts as a change only when the pointer is drawn. The step with
            // an empty fill therefore expects a report in one data row and silence in the other.
            const bool inside = step.fill.intersects(kArea) || (pointer && !step.pointerTo.isNull());
            QCOMPARE(grabber.waitForChange(inside ? 5s : 300ms), inside);
            const auto part = grabber.grabInPlace();
            QVERIFY(part);
            // Only fills under 100 rows high can show that the read was partial. The last step is
            // clipped to the area's rows 715 to 719, so changedBottom has to reach 720.
            if (step.fill.intersects(kArea) && step.fill.height() < 100) {
                const QRect local = step.fill.intersected(kArea).translated(-kArea.topLeft());
                QVERIFY(part->changedTop <= local.top());
                QVERIFY(part->changedBottom >= local.bottom() + 1);
                // The bound lies far below the 720 rows of a full read but leaves room for more
                // than the fill itself. One span from the pointer at row 200 to the small fill's
                // last row, 519, would be 320 rows.
                QVERIFY2(part->changedBottom - part->changedTop < 400,
                         qPrintable(QStringLiteral("rows %1 to %2 read again").arg(part->changedTop).arg(part->changedBottom)));
            }
            // With nothing changed, the range of rows read must be empty. No such demand is made
            // when the pointer is drawn.
            if (!inside && !pointer) QCOMPARE(part->changedTop, part->changedBottom);

            // A new grabber has no earlier picture to build on, so it reads every row. It needs
            // the same pointer setting, or the pointer's own pixels would count as differences.
            x11::ScreenGrabber fresh(options(pointer));
            std::vector<unsigned char> full(size_t(fresh.frameBytes()));
            QVERIFY(fresh.grab(full.data()));
            for (int row = 0; row < 720; ++row) {
                if (std::memcmp(part->pixels + row * part->bytesPerLine, full.data() + row * 640 * 4, 640 * 4) != 0) {
                    QFAIL(qPrintable(QStringLiteral("row %1 differs from a full picture").arg(row)));
                }
            }
        }
    }

    void wakeEndsAWaitEarly() {
        x11::ScreenGrabber grabber(options());
        std::vector<unsigned char> frame(size_t(grabber.frameBytes()));
        // Uses up the first picture, which is always due; otherwise the wait below would end at
        // once and report a change.
        QVERIFY(grabber.grab(frame.data()));
        std::thread waker([&] {
            std::this_thread::sleep_for(100ms);
            grabber.wake();
        });
        QElapsedTimer clock;
        clock.start();
        const bool changed = grabber.waitForChange(30s);
        const qint64 waited = clock.elapsed();
        // Joined before the checks, because a failing QVERIFY returns and destroying a thread that
        // is still joinable ends the program.
        waker.join();
        QVERIFY(!changed);
        // Far enough below the 30 s timeout to tell a woken wait from one that ran out, even on a
        // slow machine.
        QVERIFY(waited < 20000);
    }

    void withoutChangeReportsEveryWaitEndsChanged() {
        x11::ScreenGrabber grabber(x11::ScreenGrabber::Options{m_screen->displayName(), kArea, false, false});
        QVERIFY(!grabber.watchesChanges());
        std::vector<unsigned char> frame(size_t(grabber.frameBytes()));
        QVERIFY(grabber.grab(frame.data()));
        // Nothing was drawn since the grab, yet the wait reports a change when its time is up:
        // without reports the grabber cannot rule one out.
        QVERIFY(grabber.waitForChange(50ms));
    }

    void refusesAreasItCannotCapture_data() {
        QTest::addColumn<QRect>("area");
        QTest::newRow("empty") << QRect(0, 0, 0, 0);
        // Columns 1000 to 1639 run past the screen's 1280, while the height fits exactly.
        QTest::newRow("past the right edge") << QRect(1000, 0, 640, 720);
        QTest::newRow("above the screen") << QRect(0, -10, 100, 100);
    }
    void refusesAreasItCannotCapture() {
        QFETCH(QRect, area);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 x11::ScreenGrabber(x11::ScreenGrabber::Options{m_screen->displayName(), area}));
    }

    // The constructor itself has to throw. The test relies on no X server running as display 199.
    void refusesADisplayThatIsNotThere() {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 x11::ScreenGrabber(x11::ScreenGrabber::Options{QStringLiteral(":199"), kArea}));
    }
};

QTEST_GUILESS_MAIN(TstScreenGrabber)
#include "tst_screen_grabber.moc"
