// The host's screens in the real program window on a private desktop (Xvfb with two RandR
// monitors, openbox, trayer) against the real signaling server, with headless corvana-peer
// viewers asking to connect: the approval dialog, the monitor picker and the sharing banner,
// driven with the real pointer and keyboard.
#include "desktop_session.h"
#include "app_window.h"
#include "features/host/host_screens.h"
#include "features/shell/ui_entries.h"
#include "models/device_id.h"
#include "peer_process.h"
#include "platform/desktop/qt/desktop_platform_factory.h"
#include "providers/app_container.h"
#include "quick_items.h"
#include "services/desktop/desktop_service.h"
#include "services/session/session_controller.h"
#include "services/session/session_password.h"
#include "services/session/session_service.h"
#include "services/signaling/signaling_controller.h"
#include "signal_server_launcher.h"
#include "task_runner.h"
#include "temp_profile.h"
#include "theme/theme_controller.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corvana;
using namespace corvana::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Points at the session object that main creates and owns; main sets it before the tests start, so
// the test methods use it without a null check and must not delete it.
DesktopSession* desktop = nullptr;

// The program gets this through its ContainerOptions and the viewer through its --stun argument,
// so both ends work with the same STUN setting.
const QString localStun = QStringLiteral("stun:127.0.0.1:9");
// Two monitors of different shapes, so the viewer's frames tell which one is shared.
const QRect leftMonitor(0, 0, 1280, 1080);
// Starts at x = 1280, where the left monitor ends, so the two lie side by side without overlap.
// Their width to height ratios are 1280/1080 = 1.185 and 640/1080 = 0.593, far enough apart for
// the 0.02 tolerance of the frame checks to tell them from each other.
const QRect rightMonitor(1280, 0, 640, 1080);

// An event without an "event" key reads as an empty string and so matches none of the names asked
// for here.
bool isEvent(const json& e, const char* name) { return e.value("event", std::string()) == name; }

// Falls back to the temporary directory when CORVANA_BUILD_DIR is not set. The directory is
// created on each call, which does no harm when it already exists.
QString screenshotPath(const QString& name) {
    const QString dir = qEnvironmentVariable("CORVANA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Blocks until xdotool has ended, for five seconds at most. A program that cannot be started, a
// time-out and a non-zero exit code all give false, so callers can wrap the call in QVERIFY.
bool runXdotool(const QStringList& arguments) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
}

} // namespace

// Drives one long-lived program window through the host's side of a session, with a fresh viewer
// process for each test that needs one. Qt Test runs the slots in the order they are declared, and
// they build on each other: the first test stores the viewer's ID that the second compares with
// the banner, and the time-out test expects the history left by the two sessions before it. A new
// or moved test that completes a session changes that count. Requests go from the viewer through
// the signaling server to the window, and results are read both from the window and from the
// viewer's events.
class TestHostScreens : public QObject {
    Q_OBJECT

    SignalServerLauncher m_server;
    // Declared before m_app, so this profile and the directory below outlive the program that
    // works with them even if cleanupTestCase never resets it.
    TempProfile m_profile;
    QTemporaryDir m_dir;
    std::unique_ptr<AppWindow> m_app;
    // Borrowed from m_app and valid only as long as that lives; cleanupTestCase clears it first.
    QQuickWindow* m_window = nullptr;
    // Path only; startViewer rewrites the file's contents before each viewer starts.
    QString m_passwordFile;
    // Filled in by the first test and read by the second, which works because the viewers share
    // one profile directory.
    QString m_viewerId;

    QQuickItem* item(const QString& name) { return m_app->item(name); }
    // Shown and not on its way out.
    bool shown(const QString& name) {
        // An item that does not exist counts as not shown, so a check with !shown() also passes
        // for a missing or misspelt name. The opacity limit rules out an item that is still
        // visible but already fading.
        QQuickItem* found = item(name);
        return found && found->isVisible() && found->opacity() > 0.99;
    }
    QString text(const QString& name) { return m_app->text(name); }
    // A dialog (a popup) by its object name, while it exists.
    QObject* popup(const QString& name) { return m_window->findChild<QObject*>(name); }
    bool popupOpen(const QString& name) {
        // A popup's "opened" property turns true only when its enter transition is over, so a
        // dialog still sliding or fading in does not count as open. Tests that need a dialog gone
        // use !popup() instead, which asks that the object itself no longer exists.
        QObject* dialog = popup(name);
        return dialog && dialog->property("opened").toBool();
    }

    // The real pointer: moves to the item's centre and clicks, as a user would.
    void click(QQuickItem* target) {
        // QVERIFY returns from the function it stands in, so it can only be used in helpers that
        // return void; helpers with a result, such as startViewer, report failure through their
        // return value.
        QVERIFY(target);
        // xdotool wants positions on the whole screen, so the centre goes from item to scene to
        // global coordinates. An item of 100 by 40 at scene position 20,10 in a window at 500,300
        // has its centre at 70,30 in the scene and is clicked at 570,330.
        const QPoint centre =
            m_window->mapToGlobal(target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        // Move and click go in one xdotool call, which carries them out in that order, so the
        // button press lands where the pointer was just put.
        QVERIFY(runXdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                            QStringLiteral("click"), QStringLiteral("1")}));
    }
    void hover(QQuickItem* target) {
        QVERIFY(target);
        const QPoint centre =
            m_window->mapToGlobal(target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        QVERIFY(runXdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())}));
    }
    // Points at a strip button until its tip names it (so the pointer is known to be over it),
    // then clicks it.
    void clickStripButton(const QString& name) {
        QQuickItem* button = item(name);
        QVERIFY(button);
        hover(button);
        // xdotool can return before the program has handled the pointer's motion, so this keeps
        // running events until the tip's text matches the button's own tooltip. Comparing with the
        // property rather than a fixed text lets it work for the collapse button, whose tooltip
        // changes with the banner's state.
        QTRY_COMPARE(text(QStringLiteral("banner-tip")), button->property("tooltip").toString());
        click(button);
    }
    void pressKey(const QString& key) {
        // The window has to be active before the key is sent, because Qt passes keys on to the
        // item that has focus in the active window.
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("--window"), QString::number(m_window->winId()), key}));
    }

    DesktopService& desktopService() { return m_app->container().desktopServiceProvider(); }
    SessionController& session() { return m_app->container().sessionStateProvider(); }
    // Read afresh on each call, so a QTRY_ macro around it follows the session as it changes.
    SessionPhase phase() { return session().state().phase; }

    void setTheme(ThemeController::Mode mode) {
        m_app->entries().theme().setMode(mode);
        // Colours are animated from one theme to the other. A screenshot or pixel check taken
        // earlier would catch a mixture of both, so this waits for the end and then gives pending
        // events a turn.
        QTRY_VERIFY(!m_app->entries().theme().animating());
        QTest::qWait(0);
    }
    // The window's area of the screen, as the X server shows it (popups included).
    void screenshot(const QString& name) {
        QVERIFY(m_window->frameGeometry().isValid());
        // Let the scene graph draw what the last change asked for (a frame after asking).
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // The spy has to exist before update() is called, or the frame being waited for could be
        // swapped before anything counts it.
        QSignalSpy frames(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        QTRY_VERIFY(frames.count() > 0);
        const QString path = screenshotPath(name);
        // The geometry leaves out the window manager's frame, so the picture holds just the
        // window's contents and whatever lies over them on the screen.
        QVERIFY(desktop->saveScreenshot(path, m_window->geometry()));
        qInfo() << "screenshot" << path;
    }
    void screenshotInBothThemes(const QString& name) {
        setTheme(ThemeController::Mode::Light);
        screenshot(name + QStringLiteral("_light"));
        setTheme(ThemeController::Mode::Dark);
        screenshot(name + QStringLiteral("_dark"));
        // Ends in the light theme whatever was set before, so the steps that follow, such as the
        // check of the stripe's colour, start from a known state.
        setTheme(ThemeController::Mode::Light);
    }

    // A viewer asking this program's host for a session with its current password.
    bool startViewer(PeerProcess& viewer, int seconds) {
        // Written anew for each viewer so that it holds the password valid at that moment.
        // Truncating removes a longer earlier value, and closing the file before the viewer starts
        // makes sure all of it is on disk.
        QFile file(m_passwordFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        file.write(m_app->container().sessionPasswordProvider().value().toUtf8());
        file.close();
        // All viewers use the same profile directory, so to the host they are one returning
        // device: the ID stays the same between tests and the connection history adds up.
        return viewer.start({QStringLiteral("--server"), m_server.url(), QStringLiteral("--stun"), localStun,
                             QStringLiteral("--profile"), m_dir.filePath(QStringLiteral("viewer")),
                             QStringLiteral("viewer"), QStringLiteral("--target"),
                             m_app->container().signalingStateProvider().deviceId(), QStringLiteral("--password-file"),
                             m_passwordFile, QStringLiteral("--seconds"), QString::number(seconds)});
    }
    // The viewer's device ID, once it has registered.
    QString registeredId(PeerProcess& viewer) {
        const json registered = viewer.waitFor([](const json& e) {
            return isEvent(e, "signaling") && e.value("status", std::string()) == "connected";
        });
        return QString::fromStdString(registered.value("deviceId", std::string()));
    }
    static json sessionEnd(PeerProcess& viewer) {
        // An idle event without a message is passed over, since only one that gives a reason marks
        // the end of a session here. Callers take a null result to mean that no such event came
        // within the 60 seconds.
        return viewer.waitFor([](const json& e) {
            return isEvent(e, "session") && e.value("phase", std::string()) == "idle" &&
                   !e.value("message", std::string()).empty();
        }, 60s);
    }
    static bool controlEvent(PeerProcess& viewer, bool allowed) {
        // The default for a missing "allowed" key is the opposite of what is asked for, so an
        // incomplete event can never match. With allowed = true a missing key reads as false, and
        // false == true fails.
        return !viewer.waitFor([allowed](const json& e) {
            return isEvent(e, "control") && e.value("allowed", !allowed) == allowed;
        }, 30s).is_null();
    }

    QRect workAreaOf(const QRect& window) {
        // screenAt gives null when the window's centre lies on no screen. The empty rectangle
        // returned then is not valid, which nearWorkAreaCorner treats as not yet in place, so its
        // caller simply tries again.
        QScreen* screen = QGuiApplication::screenAt(window.center());
        return screen ? screen->availableGeometry() : QRect();
    }
    bool nearWorkAreaCorner() {
        const QRect area = workAreaOf(m_window->geometry());
        // QRect counts its right and bottom edges as the last pixel inside, for the window and the
        // work area alike, so the two can be compared directly. With a work area ending at x =
        // 1279, a window ending at 1267 passes (12 away) and one ending at 1266 does not.
        const QPoint corner = m_window->geometry().bottomRight();
        return area.isValid() && std::abs(area.right() - corner.x()) <= 12 && std::abs(area.bottom() - corner.y()) <= 12;
    }
    void waitForBanner(bool collapsed) {
        const QSize size = collapsed ? QSize(300, 56) : QSize(680, 88);
        // The service's flag and the window's real size are tested together, because the window
        // manager applies a resize some time after it was asked for. The check below then waits
        // for the contents to be laid out at the new height.
        QTRY_VERIFY_WITH_TIMEOUT(desktopService().isCollapsed() == collapsed && m_window->size() == size, 10000);
        QTRY_COMPARE(item(QStringLiteral("sharing-controls"))->height(), qreal(size.height()));
        // Placed in the bottom-right corner of the work area (the strip is never dragged here),
        // so clicks aim at where the window really is.
        QTRY_VERIFY_WITH_TIMEOUT(nearWorkAreaCorner(), 10000);
    }

private Q_SLOTS:
    // A failed step leaves no session behind for the next one.
    void cleanup() {
        // Runs after each test, failed ones included. Disconnecting is requested only when a
        // session is under way; the waits then go from the session to the sharing state to the
        // dialogs, which have to be gone because the next test finds its own by the same object
        // names.
        if (phase() != SessionPhase::idle) runTask(m_app->container().sessionServiceProvider().disconnect(), 10s);
        QTRY_VERIFY_WITH_TIMEOUT(phase() == SessionPhase::idle, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!desktopService().isSharing(), 10000);
        QTRY_VERIFY(!popup(QStringLiteral("approval-dialog")) && !popup(QStringLiteral("screen-source-picker")));
    }

    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_passwordFile = m_dir.filePath(QStringLiteral("password"));
        // The server has to be running first, because its address goes into the program's options
        // further down.
        QVERIFY(m_server.start());

        // The program as its entry point builds it: the engine's root window is the window the
        // desktop service drives.
        m_app = std::make_unique<AppWindow>();
        PlatformServices platform = m_profile.platformServices();
        // The factory captures the root window's pointer, so the AppWindow has to exist before
        // this line and has to outlive the platform made from it.
        platform.desktop = [root = m_app->rootWindow()] { return createDesktopPlatform(root); };
        QVERIFY(m_app->load(platform, ContainerOptions{m_server.url(), localStun}));
        m_window = m_app->window();
        runTask(desktopService().initialize(), 20s);
        QVERIFY2(desktopService().lastError().isEmpty(), qPrintable(desktopService().lastError()));
        QVERIFY(m_app->show(QSize(), false));
        // startViewer passes the host's device ID as the target, so no test may begin before the
        // host is connected to the server.
        QTRY_VERIFY_WITH_TIMEOUT(m_app->container().signalingStateProvider().state().status() == SignalingStatus::connected,
                                 20000);
    }

    void cleanupTestCase() {
        // Cleared before the window it points to is destroyed. Resetting m_app here also shuts the
        // program down while the server, the profile and QApplication still exist.
        m_window = nullptr;
        m_app.reset();
    }

    void aRequestBringsTheHiddenWindowForwardAndEscRejectsIt() {
        // The window is hidden first, so that finding it visible with the dialog open proves that
        // the request brought it back.
        runTask(desktopService().minimizeToTray());
        QTRY_VERIFY(!m_window->isVisible());

        PeerProcess viewer;
        QVERIFY(startViewer(viewer, 600));
        m_viewerId = registeredId(viewer);
        // Checked before the ID is compared with texts further down, so a viewer that failed to
        // register shows its own error output instead of a puzzling mismatch.
        QVERIFY2(DeviceId::matchesPattern(m_viewerId), qPrintable(viewer.errorOutput()));

        QTRY_VERIFY_WITH_TIMEOUT(popupOpen(QStringLiteral("approval-dialog")), 20000);
        QVERIFY(m_window->isVisible());
        QCOMPARE(phase(), SessionPhase::awaitingApproval);
        QCOMPARE(popup(QStringLiteral("approval-dialog"))->property("heading").toString(),
                 QStringLiteral("Incoming connection"));
        QCOMPARE(text(QStringLiteral("approval-intro")), QStringLiteral("Password verified. A device is asking to connect:"));
        QVERIFY(!shown(QStringLiteral("approval-alias")));
        // The ID as received; read out in groups of three.
        QCOMPARE(text(QStringLiteral("approval-requester")), m_viewerId);
        QQuickItem* requester = item(QStringLiteral("approval-requester"));
        QCOMPARE(QAccessible::queryAccessibleInterface(requester)->text(QAccessible::Name), DeviceId::format(m_viewerId));
        QTRY_COMPARE(text(QStringLiteral("approval-previous")), QStringLiteral("First time seen"));
        QCOMPARE(text(QStringLiteral("approval-footnote")),
                 QStringLiteral("You will choose the monitor after accepting. Audio is not shared."));
        // The choice starts at view-only and focus starts on "Reject", so granting control takes a
        // deliberate act by the user.
        QCOMPARE(item(QStringLiteral("approval-access"))->property("allowControl").toBool(), false);
        QVERIFY(item(QStringLiteral("access-view-only"))->property("checked").toBool());
        QVERIFY(!item(QStringLiteral("access-allow-control"))->property("checked").toBool());
        QTRY_VERIFY(item(QStringLiteral("approval-reject"))->hasActiveFocus());
        screenshotInBothThemes(QStringLiteral("host_approval_dialog"));

        // A click outside the dialog does nothing: once the pointer has moved on to "Reject"
        // (so the click was handled before), the dialog is still open and the request waits.
        QVERIFY(runXdotool({QStringLiteral("mousemove"), QString::number(m_window->x() + 20),
                            QString::number(m_window->y() + m_window->height() - 20), QStringLiteral("click"),
                            QStringLiteral("1")}));
        QQuickItem* reject = item(QStringLiteral("approval-reject"));
        // A point just inside the button's top-left corner is enough here, since the pointer only
        // has to hover and not click.
        const QPoint onReject = m_window->mapToGlobal(reject->mapToScene(QPointF(10, 10)).toPoint());
        QVERIFY(runXdotool({QStringLiteral("mousemove"), QString::number(onReject.x()), QString::number(onReject.y())}));
        QTRY_VERIFY(reject->property("hovered").toBool());
        QVERIFY(popupOpen(QStringLiteral("approval-dialog")));
        QCOMPARE(phase(), SessionPhase::awaitingApproval);
        // Focus has to be inside the dialog still, or the Escape sent next would not reach it.
        QTRY_VERIFY(reject->hasActiveFocus());

        pressKey(QStringLiteral("Escape"));
        const json ended = sessionEnd(viewer);
        QVERIFY(!ended.is_null());
        QCOMPARE(QString::fromStdString(ended.value("message", std::string())),
                 QStringLiteral("The host rejected your connection request."));
        QTRY_VERIFY(!popup(QStringLiteral("approval-dialog")));
        QTRY_COMPARE(phase(), SessionPhase::idle);
        // The next test starts a viewer on the same profile directory, so this one should have
        // ended by then.
        viewer.waitForExit();
    }

    void acceptWithControlPicksTheSecondMonitorAndShowsTheBanner() {
        PeerProcess viewer;
        QVERIFY(startViewer(viewer, 600));
        QTRY_VERIFY_WITH_TIMEOUT(popupOpen(QStringLiteral("approval-dialog")), 20000);
        // The rejected attempt lasted no time: still a stranger.
        QTRY_COMPARE(text(QStringLiteral("approval-previous")), QStringLiteral("First time seen"));

        // Chosen before accepting, because the dialog is gone once the picker opens. The effect
        // shows only after the connection is made, when the viewer reports that control is
        // allowed.
        click(item(QStringLiteral("access-allow-control")));
        QTRY_VERIFY(item(QStringLiteral("access-allow-control"))->property("checked").toBool());
        QVERIFY(!item(QStringLiteral("access-view-only"))->property("checked").toBool());
        click(item(QStringLiteral("approval-accept")));

        // Two monitors: the picker lists both with their thumbnails.
        QTRY_VERIFY_WITH_TIMEOUT(popupOpen(QStringLiteral("screen-source-picker")), 20000);
        QVERIFY(!popup(QStringLiteral("approval-dialog")));
        QCOMPARE(phase(), SessionPhase::selectingScreen);
        QQuickItem* list = item(QStringLiteral("screen-source-list"));
        QCOMPARE(list->width(), 520.0);
        QCOMPARE(list->height(), 380.0);
        QCOMPARE(list->property("count").toInt(), 2);
        for (const QString& name : {QStringLiteral("screen-source-0"), QStringLiteral("screen-source-1")}) {
            QQuickItem* entry = item(name);
            QVERIFY(entry);
            QVERIFY(entry->property("hasThumbnail").toBool());
            auto* thumbnail = entry->findChild<QQuickItem*>(QStringLiteral("screen-source-thumbnail"));
            QVERIFY(thumbnail && thumbnail->isVisible());
            QTRY_COMPARE(thumbnail->property("status").toInt(), 1); // Image.Ready
        }
        QCOMPARE(text(QStringLiteral("picker-cancel")), QStringLiteral("Cancel sharing"));
        screenshotInBothThemes(QStringLiteral("host_screen_picker"));

        click(item(QStringLiteral("screen-source-1")));

        // The window turns into the always-on-top banner in the bottom-right of the work area.
        QTRY_VERIFY_WITH_TIMEOUT(phase() == SessionPhase::connected, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("sharing-banner")), 10000);
        waitForBanner(false);
        QVERIFY(desktop->windowHasState(m_window->winId(), "_NET_WM_STATE_ABOVE"));
        const QRect area = workAreaOf(m_window->geometry());
        const QPoint corner = m_window->geometry().bottomRight();
        // waitForBanner has already waited for this position; the check is made once more to print
        // both corners if they differ.
        QVERIFY2(std::abs(area.bottomRight().x() - corner.x()) <= 12 && std::abs(area.bottomRight().y() - corner.y()) <= 12,
                 qPrintable(QStringLiteral("banner corner %1,%2, work area corner %3,%4")
                                .arg(corner.x()).arg(corner.y()).arg(area.right()).arg(area.bottom())));

        // The viewer sees only the second monitor: its frames have that monitor's shape.
        const json frames = viewer.waitFor([](const json& e) {
            return isEvent(e, "frames") && e.value("count", 0) > 0 && e.value("width", 0) > 0;
        }, 30s);
        QVERIFY(!frames.is_null());
        // A missing height reads as 1, which keeps the division defined and makes the comparison
        // fail clearly. Only the ratio counts, so a scaled frame passes too: 320 by 540 gives
        // 0.593, just as the monitor's 640 by 1080 does.
        const double aspect = double(frames.value("width", 0)) / frames.value("height", 1);
        QVERIFY2(std::abs(aspect - double(rightMonitor.width()) / rightMonitor.height()) < 0.02,
                 qPrintable(QString::fromStdString(frames.dump())));

        // "Allow control" was chosen: control comes on once connected.
        QVERIFY(controlEvent(viewer, true));
        QTRY_VERIFY(item(QStringLiteral("sharing-control-switch"))->property("checked").toBool());
        QTRY_VERIFY(item(QStringLiteral("sharing-control-switch"))->isEnabled());
        QCOMPARE(text(QStringLiteral("sharing-control-label")), QStringLiteral("Allow control"));
        QCOMPARE(text(QStringLiteral("sharing-title")), QStringLiteral("Your screen is being shared"));
        QCOMPARE(text(QStringLiteral("sharing-peer")), DeviceId::format(m_viewerId) + QStringLiteral(" · "));
        QVERIFY(!shown(QStringLiteral("sharing-error")));
        QVERIFY(!shown(QStringLiteral("sharing-permissions")));
        QVERIFY(shown(QStringLiteral("sharing-disconnect")));
        QVERIFY(!shown(QStringLiteral("sharing-disconnect-compact")));
        // This system cannot keep the strip out of its own captures, and the indicator says so.
        QVERIFY(!desktopService().isCaptureExcluded());
        QCOMPARE(QAccessible::queryAccessibleInterface(item(QStringLiteral("sharing-capture-indicator")))
                     ->text(QAccessible::Name),
                 QStringLiteral("These controls may appear in the shared screen on this system. Drag or collapse them "
                                "to make more room."));
        // The timer runs.
        const QString started = text(QStringLiteral("sharing-timer"));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(started).hasMatch(), qPrintable(started));
        // Waits for any change from the first reading rather than for a certain time, so it does
        // not matter how long the session had been running.
        QTRY_VERIFY_WITH_TIMEOUT(text(QStringLiteral("sharing-timer")) != started, 5000);
        screenshotInBothThemes(QStringLiteral("host_banner_expanded"));
        hover(item(QStringLiteral("sharing-capture-indicator")));
        QTRY_COMPARE(text(QStringLiteral("banner-tip")),
                     QStringLiteral("These controls may appear in the shared screen on this system. Drag or collapse "
                                    "them to make more room."));
        QTRY_VERIFY(shown(QStringLiteral("banner-tip")));
        screenshot(QStringLiteral("host_banner_indicator_tip"));

        // The stripe along the left edge and the icon are in the theme's error colour.
        const QImage shot = desktop->grab().copy(m_window->geometry());
        const QColor error = m_app->entries().theme().colors().value(QStringLiteral("error")).value<QColor>();
        QCOMPARE(shot.pixelColor(1, shot.height() / 2), error);
        // Pixel 1 is inside the stripe and pixel 4 is already outside, so the stripe is at least
        // two and at most four pixels wide. A change to its width or position in the banner has to
        // stay within that.
        QCOMPARE(shot.pixelColor(4, shot.height() / 2) == error, false);
        const QString stripe = screenshotPath(QStringLiteral("host_banner_stripe"));
        QVERIFY(desktop->saveScreenshot(stripe, QRect(m_window->x(), m_window->y(), 48, m_window->height()), 4));

        // The switch withdraws control and gives it back.
        click(item(QStringLiteral("sharing-control-switch")));
        QVERIFY(controlEvent(viewer, false));
        QTRY_COMPARE(text(QStringLiteral("sharing-control-label")), QStringLiteral("View-only"));
        QTRY_VERIFY(!item(QStringLiteral("sharing-control-switch"))->property("checked").toBool());
        // A disabled switch would ignore the second click, so the first change has to be finished
        // before control is given back.
        QTRY_VERIFY(item(QStringLiteral("sharing-control-switch"))->isEnabled());
        click(item(QStringLiteral("sharing-control-switch")));
        QVERIFY(controlEvent(viewer, true));
        QTRY_COMPARE(text(QStringLiteral("sharing-control-label")), QStringLiteral("Allow control"));

        // Collapse and expand keep the bottom-right corner.
        const QPoint expandedCorner = m_window->geometry().bottomRight();
        clickStripButton(QStringLiteral("sharing-collapse"));
        waitForBanner(true);
        QTRY_COMPARE(m_window->geometry().bottomRight(), expandedCorner);
        QTRY_COMPARE(text(QStringLiteral("sharing-title")), QStringLiteral("Sharing screen"));
        QVERIFY(shown(QStringLiteral("sharing-disconnect-compact")));
        for (const QString& hidden : {QStringLiteral("sharing-disconnect"), QStringLiteral("sharing-control"),
                                      QStringLiteral("sharing-capture-indicator"), QStringLiteral("sharing-peer-line")})
            QVERIFY2(!shown(hidden), qPrintable(hidden));
        QCOMPARE(item(QStringLiteral("sharing-collapse"))->property("tooltip").toString(),
                 QStringLiteral("Show sharing controls"));
        QVERIFY(desktop->windowHasState(m_window->winId(), "_NET_WM_STATE_ABOVE"));
        screenshotInBothThemes(QStringLiteral("host_banner_collapsed"));
        // Its tip lies over the strip's controls in so small a window, yet the press still
        // reaches the button under it.
        hover(item(QStringLiteral("sharing-collapse")));
        QTRY_COMPARE(text(QStringLiteral("banner-tip")), QStringLiteral("Show sharing controls"));
        QTRY_VERIFY(shown(QStringLiteral("banner-tip")));
        screenshot(QStringLiteral("host_banner_collapsed_tip"));
        click(item(QStringLiteral("sharing-collapse")));
        waitForBanner(false);
        QTRY_COMPARE(m_window->geometry().bottomRight(), expandedCorner);
        QCOMPARE(item(QStringLiteral("sharing-collapse"))->property("tooltip").toString(),
                 QStringLiteral("Collapse sharing controls"));

        // Disconnect ends the session on both sides and gives the window back.
        click(item(QStringLiteral("sharing-disconnect")));
        QVERIFY(!sessionEnd(viewer).is_null());
        QTRY_VERIFY_WITH_TIMEOUT(phase() == SessionPhase::idle, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!desktopService().isSharing(), 10000);
        QTRY_VERIFY(!shown(QStringLiteral("sharing-banner")));
        // Both limits are larger than the banner's 680 by 88, so this passes only once the window
        // has its normal size back.
        QTRY_VERIFY(m_window->width() >= 780 && m_window->height() >= 600);
        QVERIFY(!desktop->windowHasState(m_window->winId(), "_NET_WM_STATE_ABOVE"));
        viewer.waitForExit();
    }

    void viewOnlyOnTheFirstMonitorCollapsedAndDisconnectedCompactly() {
        PeerProcess viewer;
        QVERIFY(startViewer(viewer, 600));
        QTRY_VERIFY_WITH_TIMEOUT(popupOpen(QStringLiteral("approval-dialog")), 20000);
        // Accepted without touching the access choice, so the session runs with the dialog's
        // view-only default.
        click(item(QStringLiteral("approval-accept")));
        QTRY_VERIFY_WITH_TIMEOUT(popupOpen(QStringLiteral("screen-source-picker")), 20000);
        click(item(QStringLiteral("screen-source-0")));
        QTRY_VERIFY_WITH_TIMEOUT(phase() == SessionPhase::connected, 30000);
        waitForBanner(false);
        const json frames = viewer.waitFor([](const json& e) {
            return isEvent(e, "frames") && e.value("count", 0) > 0 && e.value("width", 0) > 0;
        }, 30s);
        QVERIFY(!frames.is_null());
        const double aspect = double(frames.value("width", 0)) / frames.value("height", 1);
        QVERIFY2(std::abs(aspect - double(leftMonitor.width()) / leftMonitor.height()) < 0.02,
                 qPrintable(QString::fromStdString(frames.dump())));

        // View-only: control stays off, and the switch offers it.
        QTRY_VERIFY(item(QStringLiteral("sharing-control-switch"))->isEnabled());
        QCOMPARE(text(QStringLiteral("sharing-control-label")), QStringLiteral("View-only"));
        QVERIFY(!item(QStringLiteral("sharing-control-switch"))->property("checked").toBool());
        // Looks at the session's own state as well, so the switch cannot merely look off while
        // control is granted.
        QVERIFY(!session().state().controlAllowed);

        clickStripButton(QStringLiteral("sharing-collapse"));
        waitForBanner(true);

        QCOMPARE(m_window->size(), QSize(300, 56));
        QVERIFY(desktop->windowHasState(m_window->winId(), "_NET_WM_STATE_ABOVE"));

        // The compact Disconnect ends the session on both sides.
        QCOMPARE(item(QStringLiteral("sharing-disconnect-compact"))->property("tooltip").toString(),
                 QStringLiteral("Disconnect"));
        clickStripButton(QStringLiteral("sharing-disconnect-compact"));
        QVERIFY(!sessionEnd(viewer).is_null());
        QTRY_VERIFY_WITH_TIMEOUT(phase() == SessionPhase::idle, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!desktopService().isSharing(), 10000);
        QTRY_VERIFY(!shown(QStringLiteral("sharing-banner")));
        viewer.waitForExit();
    }

    void thePickerShowsThePlaceholderForAMissingOrBrokenThumbnail() {
        // The picker is opened directly, without a viewer or a session, which allows sources that
        // real monitors would not give. The picture is encoded as PNG into memory, so the first
        // row has bytes that do decode.
        QImage picture(320, 180, QImage::Format_RGB32);
        picture.fill(QColor(0x30, 0x80, 0x30));
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(picture.save(&buffer, "PNG"));
        auto* host = m_app->entries().findChild<HostScreens*>();
        QVERIFY(host);
        // The result is kept while the dialog is open and only collected after "Cancel sharing"
        // has been clicked; waiting for it here would block before anything could be clicked.
        auto chosen = host->dialogs()->pickScreen({ScreenSource(QStringLiteral("a"), QStringLiteral("Decodes"), png),
                                                   ScreenSource(QStringLiteral("b"), QStringLiteral("No thumbnail")),
                                                   ScreenSource(QStringLiteral("c"), QStringLiteral("Broken bytes"),
                                                                QByteArray("not an image"))});
        QTRY_VERIFY(popupOpen(QStringLiteral("screen-source-picker")));
        const QStringList expected{QStringLiteral("thumbnail"), QStringLiteral("placeholder"), QStringLiteral("placeholder")};
        for (int row = 0; row < 3; ++row) {
            QQuickItem* entry = item(QStringLiteral("screen-source-%1").arg(row));
            QVERIFY(entry);
            auto* thumbnail = entry->findChild<QQuickItem*>(QStringLiteral("screen-source-thumbnail"));
            auto* placeholder = entry->findChild<QQuickItem*>(QStringLiteral("screen-source-placeholder"));
            QVERIFY(thumbnail && placeholder);
            QCOMPARE(thumbnail->isVisible() ? QStringLiteral("thumbnail") : QStringLiteral("placeholder"), expected[row]);
            // Exactly one of the two is visible in each row, so a broken picture leaves neither an
            // empty space nor both on top of each other.
            QCOMPARE(placeholder->isVisible(), !thumbnail->isVisible());
            QCOMPARE(placeholder->size(), QSizeF(160, 90));
        }
        screenshotInBothThemes(QStringLiteral("host_screen_picker_placeholders"));
        click(item(QStringLiteral("picker-cancel")));
        // Cancelling completes the task with an empty optional, which is how the caller tells it
        // from a chosen screen.
        QCOMPARE(runTask(std::move(chosen)), std::optional<ScreenSource>());
        QTRY_VERIFY(!popup(QStringLiteral("screen-source-picker")));
    }

    void thePickerClosesItselfWhenTheSelectionTimesOut() {
        // The session's selection time-out, shortened so the test does not sit out 45 seconds.
        SessionService::Timing timing;
        // Only the selection time changes; the other times keep their defaults. The service is
        // shared by all tests, so the defaults are put back at the end.
        timing.screenSelection = 3s;
        m_app->container().sessionServiceProvider().setTiming(timing);

        PeerProcess viewer;
        QVERIFY(startViewer(viewer, 600));
        QTRY_VERIFY_WITH_TIMEOUT(popupOpen(QStringLiteral("approval-dialog")), 20000);
        // The two sessions that ended normally count; the rejected attempt does not.
        QTRY_COMPARE(text(QStringLiteral("approval-previous")), QStringLiteral("Connected 2 times before"));
        click(item(QStringLiteral("approval-accept")));
        QTRY_VERIFY_WITH_TIMEOUT(popupOpen(QStringLiteral("screen-source-picker")), 20000);
        // Nothing is clicked in the picker, so only the three-second limit can close it; 20
        // seconds leave room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(!popup(QStringLiteral("screen-source-picker")), 20000);
        QTRY_COMPARE(phase(), SessionPhase::idle);
        QVERIFY(!sessionEnd(viewer).is_null());
        QVERIFY(!desktopService().isSharing());
        m_app->container().sessionServiceProvider().setTiming(SessionService::Timing{});
        viewer.waitForExit();
    }
};

// The order matters: the session comes first because the application needs its display, the
// monitors are set up before QApplication looks for screens, and the platform is chosen before
// QApplication reads it. It has to be xcb, since the tests use X11 window IDs and xdotool. Locals
// are destroyed in reverse, so the display goes last.
int main(int argc, char** argv) {
    DesktopSession session(DesktopSession::Tray::present);
    session.screen().setMonitors({{QStringLiteral("LEFT-1"), leftMonitor}, {QStringLiteral("RIGHT-1"), rightMonitor}});
    session.screen().fill(leftMonitor, QColor(0x20, 0x40, 0xc0));
    session.screen().fill(rightMonitor, QColor(0xf0, 0xf0, 0xf0));
    desktop = &session;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestHostScreens test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host_screens.moc"
