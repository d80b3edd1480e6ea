// The desktop service on a real window, a real window manager (openbox) and a real XEmbed tray
// (trayer) on a private X display: start-up, geometry, hiding to the tray, the sharing banner,
// closing and quitting.
#include "desktop_harness.h"
#include "desktop_session.h"
#include "platform/desktop/qt/quick_window_manager.h"
#include "platform/desktop/qt/system_tray_service.h"
#include "services/desktop/window_geometry.h"
#include "task_runner.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <memory>

using namespace corvana;
using namespace corvana::testing;

namespace {

// Runs the desktop service against a live window manager and tray, and compares what the service
// reports with what the window system shows. Every test but the frame wait one builds its own
// profile and harness, so no stored geometry carries over. Service calls are tasks run to their
// end with runTask, while the window manager answers later, so its effects are polled with
// waitUntil. This pointer is set in main before the tests run, and the helpers use it without a
// null check.
DesktopSession* desktop = nullptr;

// Compared word for word with the service's lastError() in the test where quitting hangs.
const QString actionFailed = QStringLiteral("The window action could not be completed. Please try again.");

// The screen without the space reserved by panels, read anew on each call.
QRectF workArea() { return QRectF(QGuiApplication::primaryScreen()->availableGeometry()); }

// Separators become "-", so one list comparison covers the entries, their order and their
// grouping.
QStringList menuLabels(SystemTrayService& tray) {
    QStringList labels;
    for (QAction* action : tray.menu()->actions()) labels << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return labels;
}

// Creates the folder when needed and returns the path, so that the caller can log where the
// picture went.
QString screenshot(const QString& name, const QRect& area = QRect(), int scale = 1) {
    const QString dir = qEnvironmentVariable("CORVANA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    desktop->saveScreenshot(path, area, scale);
    return path;
}

// Empty while nothing has been stored, so tests wait for a write before they dereference the
// result.
std::optional<QStringList> storedGeometry(DesktopHarness& h) {
    return runTask(h.store()->getStringList(windowGeometryKey));
}

// Compares after rounding to whole pixels, since computed bounds may be fractional and a window's
// are not: an x of 619.6 equals 620.
bool sameRect(const QRectF& a, const QRectF& b) { return a.toRect() == b.toRect(); }

// The icon sits in the notification area once trayer has embedded it; until then Qt reports it
// at the screen's origin. It can take clicks once it is drawn there.
bool trayIconPlaced(SystemTrayService& tray) {
    // There is no icon object once the service has quit; the empty rectangle then counts as not
    // placed.
    const QRect area = tray.trayIcon() ? tray.trayIcon()->geometry() : QRect();
    if (!area.isValid() || area.topLeft().isNull()) return false;
    const QImage shown = desktop->grab().copy(area);
    if (shown.isNull()) return false;
    // The corner pixel stands for the background. An area of one single colour means that nothing
    // has been drawn yet, and one differing pixel is enough to call the icon drawn.
    const QRgb background = shown.pixel(0, 0);
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != background) return true;
    return false;
}

// Clicks the tray icon with the real pointer, as a user would.
void clickTrayIcon(SystemTrayService& tray, int button) {
    // A failed check leaves only this helper: the failure is recorded, but the calling test runs
    // on to its next line.
    QVERIFY2(waitUntil([&] { return trayIconPlaced(tray); }), "the tray icon has no place on screen");
    const QRect area = tray.trayIcon()->geometry();
    const QPoint centre = area.center();
    QProcess xdotool;
    // Move and click go into one xdotool run, so the click cannot come before the move. Waiting
    // for the process does not run this program's event loop; the click is handled when the test
    // next processes events.
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(centre.x()),
                                              QString::number(centre.y()), QStringLiteral("click"),
                                              QString::number(button)});
    QVERIFY(xdotool.waitForFinished(5000));
    QCOMPARE(xdotool.exitCode(), 0);
}

} // namespace

Q_DECLARE_METATYPE(QStringList*)

class TestDesktopWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Covers a first start with nothing stored: the default size, the centred place, the offline
    // icon and the short menu.
    void startsCentredWithTheTray() {
        TempProfile profile;
        DesktopHarness h(profile);
        DesktopService& service = h.start();
        runTask(service.initialize());
        QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
        QVERIFY(service.lastError().isEmpty());
        QVERIFY(service.isTrayReady());
        QCOMPARE(h.window().title(), QStringLiteral("Corvana"));
        QVERIFY(h.window().flags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(h.window().minimumSize(), QSize(780, 600));
        QCOMPARE(h.window().size(), QSize(1120, 780));
        // QRect::center() rounds down, so the centres may differ slightly: a window 1120 wide at x
        // 400 spans 400 to 1519, and its centre is 959, not 959.5. The limit of 2 is the sum of
        // both axes, such as one pixel on each.
        const QPoint centre = workArea().toRect().center();
        QVERIFY2(waitUntil([&] { return (h.window().geometry().center() - centre).manhattanLength() <= 2; }),
                 qPrintable(QStringLiteral("window centre %1,%2, work area centre %3,%4")
                                .arg(h.window().geometry().center().x())
                                .arg(h.window().geometry().center().y())
                                .arg(centre.x())
                                .arg(centre.y())));

        QSystemTrayIcon* icon = h.tray().trayIcon();
        QVERIFY(icon && icon->isVisible());
        QCOMPARE(icon->toolTip(), QStringLiteral("Corvana — offline"));
        // Only the start of the asset name is checked; what follows the underscore is left open.
        QVERIFY(h.tray().iconAsset().startsWith(QStringLiteral("assets/tray/offline_")));
        QCOMPARE(menuLabels(h.tray()), (QStringList{"Open Corvana", "-", "Quit Corvana"}));
        QVERIFY(waitUntil([&] { return trayIconPlaced(h.tray()); }));
        qInfo() << "screenshot" << screenshot(QStringLiteral("desktop_start"));
        // Takes 8 pixels around the icon on each side and asks for a scale of 8.
        qInfo() << "screenshot" << screenshot(QStringLiteral("desktop_tray"), icon->geometry().adjusted(-8, -8, 8, 8), 8);
    }

    // The window must still be hidden after start-up, and a single left click on the icon must
    // bring it up.
    void startMinimizedLivesInTheTray() {
        TempProfile profile;
        DesktopHarness h(profile);
        h.setStartMinimized(true);
        runTask(h.start().initialize());
        QVERIFY(h.service().lastError().isEmpty());
        QVERIFY(!h.window().isVisible());
        QVERIFY(waitUntil([&] { return trayIconPlaced(h.tray()); }));
        int clicks = 0;
        // Counts presses instead of setting a flag, so a click reported twice before the next
        // check makes the wait below fail.
        QObject::connect(&h.tray(), &TrayService::leftButtonDown, &h.window(), [&] { ++clicks; });
        clickTrayIcon(h.tray(), 1);
        QVERIFY(waitUntil([&] { return clicks == 1; }));
        QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
    }

    // A stored record is five strings: x, y, width, height and whether the window was maximised.
    void restoresStoredGeometry_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QRect>("expected"); // null: centred
        QTest::addColumn<bool>("maximized");
        QTest::newRow("round trip") << QStringList{"200.0", "150.0", "900.0", "640.0", "false"}
                                    << QRect(200, 150, 900, 640) << false;
        // The width of 300 is raised to the minimum of 780; the height of 620 is already above 600
        // and stays, as does the position.
        QTest::newRow("300 wide grows to 780") << QStringList{"40.0", "30.0", "300.0", "620.0", "false"}
                                               << QRect(40, 30, 780, 620) << false;
        // An x of 5000 lies beyond the display, so the rectangle is dropped while the maximised
        // flag still counts.
        QTest::newRow("display gone, still maximised")
            << QStringList{"5000.0", "100.0", "900.0", "700.0", "true"} << QRect() << true;
    }
    void restoresStoredGeometry() {
        QFETCH(QStringList, stored);
        QFETCH(QRect, expected);
        QFETCH(bool, maximized);
        TempProfile profile;
        DesktopHarness h(profile);
        // Has to be in the store before the service starts, as the geometry is restored during
        // start-up.
        runTask(h.store()->setStringList(windowGeometryKey, stored));
        runTask(h.start().initialize());
        QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
        if (maximized) {
            // Asks both the window manager and Qt. Qt's flag must be seen set here, or the later
            // wait for it to clear could pass before the window was ever maximised.
            QVERIFY(waitUntil([&] {
                return desktop->windowHasState(h.window().winId(), "_NET_WM_STATE_MAXIMIZED_VERT") &&
                       h.window().windowStates().testFlag(Qt::WindowMaximized);
            }));
            // The rectangle was not applied: unmaximised, the window is where start-up put it.
            h.windowManager().unmaximize();
            QVERIFY(waitUntil([&] { return !h.window().windowStates().testFlag(Qt::WindowMaximized); }));
            const QPoint centre = workArea().toRect().center();
            QVERIFY(waitUntil([&] { return (h.window().geometry().center() - centre).manhattanLength() <= 2; }));
        } else {
            QVERIFY2(waitUntil([&] { return h.window().geometry() == expected; }),
                     qPrintable(QStringLiteral("window at %1,%2 %3x%4")
                                    .arg(h.window().x())
                                    .arg(h.window().y())
                                    .arg(h.window().width())
                                    .arg(h.window().height())));
        }
    }

    // Saving is delayed and each move starts the delay again, so a run of moves ends in one write,
    // made half a second after the last. The test counts the writes and times the final one.
    void movesAreSavedOnceAfterTheLast() {
        TempProfile profile;
        DesktopHarness h(profile);
        runTask(h.start().initialize());
        QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
        // Start-up placed the window: let that save happen first.
        QVERIFY(waitUntil([&] { return h.preferences().listWrites() >= 1 && !h.service().isGeometrySavePending(); }));
        // Start-up may have written more than once, so later counts are taken relative to this
        // number.
        const int before = h.preferences().listWrites();

        // Overwritten on every notice, so after the loop it holds the time of the last move.
        qint64 lastMove = 0;
        QObject::connect(&h.windowManager(), &WindowManager::moved, &h.window(),
                         [&] { lastMove = QDateTime::currentMSecsSinceEpoch(); });
        QCOMPARE(h.preferences().listWrites(), before);
        // Moved from outside, as a drag through the window manager would: each move reaches the
        // program only as the window system's notice.
        for (int i = 1; i <= 8; ++i) {
            // Targets run from (120, 90) to (260, 160). Each differs from the one before, so the
            // position wait below cannot be met by the previous move.
            const QPoint target(100 + 20 * i, 80 + 10 * i);
            QProcess xdotool;
            xdotool.start(QStringLiteral("xdotool"),
                          {QStringLiteral("windowmove"), QString::number(h.window().winId()),
                           QString::number(target.x()), QString::number(target.y())});
            QVERIFY(xdotool.waitForFinished(5000));
            QVERIFY(waitUntil([&] { return h.window().position() == target; }));
        }
        // Holds only if each move arrives before the delay of the one before has run out; a longer
        // gap would let a save through inside the loop.
        QCOMPARE(h.preferences().listWrites(), before);
        // Both conditions are needed: the write has happened, and no further one is waiting that
        // would make the count below too early.
        QVERIFY(waitUntil([&] { return h.preferences().listWrites() > before && !h.service().isGeometrySavePending(); }));
        QCOMPARE(h.preferences().listWrites(), before + 1);
        // The clock counts whole milliseconds.
        QVERIFY2(h.preferences().lastWriteAt() - lastMove >= 499,
                 qPrintable(QStringLiteral("written %1 ms after the last move").arg(h.preferences().lastWriteAt() - lastMove)));
        const QRect final = h.window().geometry();
        // The final position is (260, 160), so this also shows that the last move was saved and
        // not an earlier one.
        QCOMPARE(*storedGeometry(h), windowGeometryRecord(QRectF(final), false));
    }

    // While the window is maximised, the record must keep the bounds to return to: only the fifth
    // string changes.
    void maximisingKeepsTheNormalBounds() {
        TempProfile profile;
        DesktopHarness h(profile);
        runTask(h.start().initialize());
        QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
        // Moves the window to a known place, so that the wait below can recognise the new record
        // by its "150.0".
        h.window().setPosition(QPoint(150, 120));
        QVERIFY(waitUntil([&] {
            const auto stored = storedGeometry(h);
            return stored && stored->value(0) == QStringLiteral("150.0") && !h.service().isGeometrySavePending();
        }));
        // Safe to dereference, as the wait above has just seen a stored record.
        const QStringList normal = *storedGeometry(h);
        QCOMPARE(normal.value(4), QStringLiteral("false"));

        runTask(h.service().toggleMaximized());
        QVERIFY(waitUntil([&] { return h.service().isMaximized(); }));
        QVERIFY(waitUntil([&] {
            const auto stored = storedGeometry(h);
            return stored && stored->value(4) == QStringLiteral("true") && !h.service().isGeometrySavePending();
        }));
        // With a normal record of "150.0", "120.0", width, height, "false", the expected one
        // differs only in its last string, now "true". Saving the maximised rectangle would change
        // the first four.
        QStringList expected = normal;
        expected[4] = QStringLiteral("true");
        QCOMPARE(*storedGeometry(h), expected);

        runTask(h.service().toggleMaximized());
        QVERIFY(waitUntil([&] { return !h.service().isMaximized(); }));
        QVERIFY(waitUntil([&] {
            const auto stored = storedGeometry(h);
            return stored && stored->value(4) == QStringLiteral("false") && !h.service().isGeometrySavePending();
        }));
        // Compares x and y only; the size after unmaximising is not checked here.
        QCOMPARE(storedGeometry(h)->mid(0, 2), normal.mid(0, 2));
    }

    // Closing and minimising both have to hide the window while the program keeps running, and the
    // tray has to bring it back each time, first by a click and then through the menu.
    void closingAndMinimisingHideToTheTray() {
        TempProfile profile;
        DesktopHarness h(profile);
        runTask(h.start().initialize());
        QVERIFY(QTest::qWaitForWindowExposed(&h.window()));

        h.window().close();
        QVERIFY(waitUntil([&] { return !h.window().isVisible(); }));
        // The harness counts runs of the quit handler; zero shows that the close request was not
        // taken as quitting.
        QCOMPARE(h.quits, 0);
        QVERIFY(!h.service().isQuitting());
        clickTrayIcon(h.tray(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(&h.window()));

        // Iconified through the window manager: the service takes it to the tray instead.
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("windowminimize"), QString::number(h.window().winId())});
        QVERIFY(xdotool.waitForFinished(5000));
        QVERIFY(waitUntil([&] { return !h.window().isVisible(); }));
        // Found by object name, so the wording of the label does not matter. trigger() fires the
        // action without opening the menu.
        for (QAction* action : h.tray().menu()->actions()) {
            if (action->objectName() == QStringLiteral("show")) action->trigger();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
        // Being shown again is not enough: a window that kept its minimised state would go back to
        // the taskbar, not to the user.
        QVERIFY(!h.window().windowStates().testFlag(Qt::WindowMinimized));
        QVERIFY(h.service().lastError().isEmpty());
    }

    // The value picks the window state entered before sharing. "normal" matches neither comparison
    // in the test and takes the last branch.
    void sharingTurnsTheWindowIntoTheBanner_data() {
        QTest::addColumn<QString>("before");
        QTest::newRow("normal") << QStringLiteral("normal");
        QTest::newRow("maximised") << QStringLiteral("maximised");
        QTest::newRow("full screen") << QStringLiteral("fullscreen");
    }
    // Goes through one sharing session: from the chosen state to the banner, to the collapsed
    // banner and back. The end must bring back the state, the menu, the tooltip and the minimum
    // size.
    void sharingTurnsTheWindowIntoTheBanner() {
        QFETCH(QString, before);
        TempProfile profile;
        DesktopHarness h(profile);
        runTask(h.start().initialize());
        QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
        // A rectangle other than the centred default, so the check at the end can tell restored
        // bounds from start-up ones.
        h.window().setGeometry(QRect(100, 90, 1000, 700));
        QVERIFY(waitUntil([&] { return h.window().geometry() == QRect(100, 90, 1000, 700); }));
        if (before == QStringLiteral("maximised")) {
            runTask(h.service().toggleMaximized());
            QVERIFY(waitUntil([&] { return h.service().isMaximized(); }));
        } else if (before == QStringLiteral("fullscreen")) {
            QVERIFY(runTask(h.service().toggleFullscreen()));
            QVERIFY(waitUntil([&] { return h.service().isFullScreen(); }));
        }
        // Taken once and used for every state query below, which therefore relies on the native
        // window staying the same throughout.
        const unsigned long id = h.window().winId();

        runTask(h.service().beginHostSharing());
        // The expected place comes from the sharing bounds function itself, with no earlier
        // rectangle given. The fixed size on the next line is what notices a change in that
        // function.
        const QRectF expanded = sharingWindowBounds(false, std::nullopt, workArea());
        QCOMPARE(expanded.size(), QSizeF(680, 88));
        QVERIFY2(waitUntil([&] { return sameRect(h.window().geometry(), expanded); }),
                 qPrintable(QStringLiteral("banner at %1,%2 %3x%4")
                                .arg(h.window().x())
                                .arg(h.window().y())
                                .arg(h.window().width())
                                .arg(h.window().height())));
        QVERIFY(h.service().isSharing());
        QVERIFY(!h.service().isCollapsed());
        // The window manager sets this state in its own time, so it is waited for. A banner left
        // full screen or maximised would not keep its small size, hence the two checks after it.
        QVERIFY(waitUntil([&] { return desktop->windowHasState(id, "_NET_WM_STATE_ABOVE"); }));
        QVERIFY(!desktop->windowHasState(id, "_NET_WM_STATE_FULLSCREEN"));
        QVERIFY(!desktop->windowHasState(id, "_NET_WM_STATE_MAXIMIZED_VERT"));
        QVERIFY(h.window().isVisible());
        QCOMPARE(menuLabels(h.tray()), (QStringList{"Show sharing controls", "Disconnect", "-", "Quit Corvana"}));
        QCOMPARE(h.tray().trayIcon()->toolTip(), QStringLiteral("Corvana — session active"));
        // Makes the row name fit for a file name: "full screen" becomes "full_screen".
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        qInfo() << "screenshot" << screenshot(QStringLiteral("desktop_banner_") + tag);
        // Cuts out the lower right part, reaching 40 pixels below the work area to include the
        // panel. For a work area of 1920 by 1040 at the origin, that is x 1100 to 1919 and y 900
        // to 1079.
        qInfo() << "screenshot"
                << screenshot(QStringLiteral("desktop_banner_corner_") + tag,
                              workArea().toRect().adjusted(1100, 900, 0, 40) & QRect(QPoint(0, 0), QSize(1920, 1080)));

        runTask(h.service().setSharingCollapsed(true));
        // Worked out from the expanded rectangle, because collapsing keeps the lower right corner
        // in place and moves the other edges.
        const QRectF collapsed = sharingWindowBounds(true, expanded, workArea());
        QCOMPARE(collapsed.bottomRight(), expanded.bottomRight());
        QVERIFY(waitUntil([&] { return sameRect(h.window().geometry(), collapsed); }));
        QVERIFY(h.service().isCollapsed());
        QVERIFY(desktop->windowHasState(id, "_NET_WM_STATE_ABOVE"));

        runTask(h.service().endHostSharing());
        QVERIFY(!h.service().isSharing());
        QVERIFY(waitUntil([&] { return !desktop->windowHasState(id, "_NET_WM_STATE_ABOVE"); }));
        QCOMPARE(menuLabels(h.tray()), (QStringList{"Open Corvana", "-", "Quit Corvana"}));
        QCOMPARE(h.tray().trayIcon()->toolTip(), QStringLiteral("Corvana — offline"));
        // The banner, 680 by 88, is smaller than this minimum in both directions, so the minimum
        // has to be in force again once sharing ends.
        QCOMPARE(h.window().minimumSize(), QSize(780, 600));
        if (before == QStringLiteral("maximised")) {
            QVERIFY(waitUntil([&] { return desktop->windowHasState(id, "_NET_WM_STATE_MAXIMIZED_VERT"); }));
            QVERIFY(h.service().isMaximized());
        } else if (before == QStringLiteral("fullscreen")) {
            QVERIFY(waitUntil([&] { return desktop->windowHasState(id, "_NET_WM_STATE_FULLSCREEN"); }));
            QVERIFY(h.service().isFullScreen());
        } else {
            QVERIFY(waitUntil([&] { return h.window().geometry() == QRect(100, 90, 1000, 700); }));
        }
        QVERIFY(h.service().lastError().isEmpty());
    }

    // A window that draws nothing (here: never shown) still lets sharing and collapsing go on
    // once the frame wait gives up.
    void theFrameWaitEndsWithoutAnErrorWhenNothingIsDrawn() {
        QQuickWindow hidden;
        // The window is declared before the manager, so it outlives the callback that refers to
        // it.
        QuickWindowManager manager([&hidden] { return &hidden; });
        manager.initialize();
        // The task coming to its end is the whole test; no frame will ever arrive for this window.
        runTask(manager.waitForNextFrame());
    }

    // While sharing, a close request means disconnect, unlike the normal window, which hides. The
    // banner stays visible and sharing stays on, because nothing in this test calls
    // endHostSharing().
    void closingTheBannerDisconnects() {
        TempProfile profile;
        DesktopHarness h(profile);
        runTask(h.start().initialize());
        QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
        runTask(h.service().beginHostSharing());
        h.window().close();
        QVERIFY(waitUntil([&] { return h.disconnects == 1; }));
        QCOMPARE(h.quits, 0);
        QVERIFY(h.window().isVisible());
        QVERIFY(h.service().isSharing());
        // The tray's Disconnect does the same.
        for (QAction* action : h.tray().menu()->actions()) {
            // The second request is accepted although the first has not ended sharing, so the
            // count goes to 2.
            if (action->objectName() == QStringLiteral("disconnect")) action->trigger();
        }
        QVERIFY(waitUntil([&] { return h.disconnects == 2; }));
        QCOMPARE(h.quits, 0);
    }

    // Feeds status and phase changes one at a time and checks tooltip and icon after each.
    void trayFollowsTheConnectionState() {
        TempProfile profile;
        DesktopHarness h(profile);
        runTask(h.start().initialize());
        QSystemTrayIcon* icon = h.tray().trayIcon();
        // An empty optional leaves that input as it was. The steps therefore build on each other:
        // the session phases rely on the connected status from the second step, and their order
        // matters.
        struct Step {
            std::optional<SignalingStatus> status;
            std::optional<SessionPhase> phase;
            QString state;
            QString tooltip;
        };
        const std::vector<Step> steps{
            {SignalingStatus::connecting, std::nullopt, "connecting", "Corvana — connecting"},
            {SignalingStatus::connected, std::nullopt, "idle", "Corvana — no screen is being shared"},
            {std::nullopt, SessionPhase::requesting, "connecting", "Corvana — connecting"},
            {std::nullopt, SessionPhase::negotiating, "connecting", "Corvana — connecting"},
            {std::nullopt, SessionPhase::connected, "active", "Corvana — session active"},
            {std::nullopt, SessionPhase::disconnecting, "active", "Corvana — session active"},
            {std::nullopt, SessionPhase::idle, "idle", "Corvana — no screen is being shared"},
            {SignalingStatus::disconnected, std::nullopt, "offline", "Corvana — offline"},
        };
        for (const Step& step : steps) {
            if (step.status) h.service().setSignalingStatus(*step.status);
            if (step.phase) h.service().setSessionPhase(*step.phase);
            // The icon and tooltip may follow after the setter returns, so they are polled. The
            // underscore after the state name keeps a longer name with the same beginning from
            // matching.
            QVERIFY2(waitUntil([&] {
                         return icon->toolTip() == step.tooltip &&
                                h.tray().iconAsset().startsWith(QStringLiteral("assets/tray/") + step.state + '_');
                     }),
                     qPrintable(step.state));
        }
    }

    // A quit handler that never finishes must not keep the program alive: the service gives up
    // waiting, hides the window, removes the tray icon, reports the error and still emits
    // finished.
    void quitEndsWhenTheDisconnectHangs() {
        TempProfile profile;
        DesktopHarness h(profile);
        Completion<void> never;
        // Replaces the harness's handler, so it has to count its own runs. The coroutine reads its
        // captures from the lambda object, not from its own frame, so that object must stay alive
        // while the coroutine is suspended.
        h.quitHandler = [never, &h]() -> QCoro::Task<> {
            ++h.quits;
            co_await never;
        };
        runTask(h.start().initialize());
        QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
        bool finished = false;
        QObject::connect(&h.service(), &DesktopService::finished, &h.window(), [&] { finished = true; });
        // The service's own limit on the handler has to run out well within these ten seconds.
        runTask(h.service().quit(), std::chrono::seconds(10));
        QVERIFY(finished);
        // Shows that quitting ended although the handler was still waiting, not because it was
        // released.
        QVERIFY(!never.isSettled());
        QCOMPARE(h.quits, 1);
        QVERIFY(!h.window().isVisible());
        QVERIFY(h.tray().trayIcon() == nullptr);
        QCOMPARE(h.service().lastError(), actionFailed);
        // Only once.
        runTask(h.service().quit());
        // A second quit() returns without running the handler again, so the count stays at 1.
        QCOMPARE(h.quits, 1);
    }

    // The ordinary way out, with the harness's own handler: it runs once and, unlike the hanging
    // case, leaves no error.
    void quitFromTheTrayMenuRunsTheQuitHandler() {
        TempProfile profile;
        DesktopHarness h(profile);
        runTask(h.start().initialize());
        QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
        bool finished = false;
        QObject::connect(&h.service(), &DesktopService::finished, &h.window(), [&] { finished = true; });
        for (QAction* action : h.tray().menu()->actions()) {
            if (action->objectName() == QStringLiteral("quit")) action->trigger();
        }
        // Triggering the action gives no task to wait on, so the finished signal is polled for.
        QVERIFY(waitUntil([&] { return finished; }));
        QCOMPARE(h.quits, 1);
        QVERIFY(h.service().lastError().isEmpty());
        QVERIFY(!h.window().isVisible());
    }
};

int main(int argc, char** argv) {
    // The desktop must exist before the application connects to it.
    DesktopSession session(DesktopSession::Tray::present);
    // The session lives in main until all tests have run, so the pointer stays valid for each of
    // them.
    desktop = &session;
    // Qt picks its platform plugin while QApplication is constructed, so a later change would have
    // no effect.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestDesktopWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_window.moc"
