// The viewer screen's full screen through the real desktop service and window manager: the
// program window on a private desktop (Xvfb, openbox, trayer) watching a headless corvana-peer
// host on its own Xvfb screen, F11 and Esc pressed on the X server's keyboard.
#include "desktop_session.h"
#include "features/shell/bundled_assets.h"
#include "features/shell/ui_entries.h"
#include "features/viewer/viewer_screen.h"
#include "features/viewer/viewer_screens.h"
#include "peer_process.h"
#include "platform/desktop/qt/desktop_platform_factory.h"
#include "providers/app_container.h"
#include "quick_items.h"
#include "services/desktop/desktop_service.h"
#include "services/session/session_controller.h"
#include "services/signaling/signaling_controller.h"
#include "signal_server_launcher.h"
#include "task_runner.h"
#include "temp_profile.h"
#include "theme/theme_controller.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corvana;
using namespace corvana::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Drives the real program window with real X input and checks the result from several sides: the
// desktop service, the viewer screen, the window manager's state and the pixels on the X screen.
// main creates both X screens before the application and publishes them through these two
// pointers. initTestCase then brings up the signaling server, the host and the program, in that
// order. The two tests share one session: the first connects and leaves it open, and the second
// ends it.
DesktopSession* desktop = nullptr;
XvfbScreen* hostScreen = nullptr;

// Given to both the host and the program, so neither asks a STUN server outside this machine.
const QString localStun = QStringLiteral("stun:127.0.0.1:9");
const QSize desktopSize(1920, 1080);
const QSize hostSize(1280, 720);
// The host's screen: the left half in one colour, the right half in another.
const QColor leftColour(200, 40, 40);
const QColor rightColour(40, 80, 200);

// An object without an "event" entry yields an empty name and simply does not match.
bool isEvent(const json& e, const char* name) { return e.value("event", std::string()) == name; }

QString screenshotPath(const QString& name) {
    const QString dir = qEnvironmentVariable("CORVANA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Returns once xdotool has exited, so the input has been sent by then. A failed start, a run over
// 5 seconds or a nonzero exit code gives false.
bool runXdotool(const QStringList& arguments) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
}

// Colours after H.264 and two colour conversions are close, not equal.
bool closeTo(QColor a, QColor b, int tolerance = 24) {
    // Each channel is compared separately. A red of 200 accepts 176 to 224, and the right half's
    // red of 40 is far outside that, so the two halves cannot be mistaken for each other.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestViewerFullscreen : public QObject {
    Q_OBJECT

    SignalServerLauncher m_server;
    TempProfile m_profile;
    QTemporaryDir m_dir;
    PeerProcess m_host;
    QString m_hostId;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<AppContainer> m_container;
    UiEntries* m_entries = nullptr;
    // Not owned here: it is the engine's root object and is valid only until the engine is reset.
    QQuickWindow* m_window = nullptr;

    // findChild follows QObject parents from the window; the second search starts at the content
    // item, for items the first does not reach. Returns null when neither finds the name.
    QQuickItem* item(const QString& name) {
        if (auto* found = m_window->findChild<QQuickItem*>(name)) return found;
        return qobject_cast<QQuickItem*>(findItem(m_window->contentItem(), name));
    }
    // An item that does not exist yet counts as not shown, which lets callers poll this while the
    // screen is being built.
    bool shown(const QString& name) { return item(name) && item(name)->isVisible(); }

    DesktopService& desktopService() { return m_container->desktopServiceProvider(); }
    SessionController& session() { return m_container->sessionStateProvider(); }
    // Looked up anew on each call, and null while no viewer screen is open, so a wait has to test
    // the pointer before using it.
    ViewerScreen* viewer() {
        auto* screens = m_entries->findChild<ViewerScreens*>(QString(), Qt::FindDirectChildrenOnly);
        return screens ? screens->current() : nullptr;
    }
    // Asks for the state set on the X window, independently of what the desktop service believes.
    bool windowIsFullScreen() { return desktop->windowHasState(m_window->winId(), "_NET_WM_STATE_FULLSCREEN"); }

    // The real pointer: moves to a point of the item and clicks, as a user would.
    void clickAt(QQuickItem* target, QPointF local) {
        // A failed check returns from this helper only. The test is marked as failed, but the
        // calling function goes on.
        QVERIFY(target);
        // The position is worked out at the moment of the click, so a window that is still moving
        // or resizing must settle first.
        const QPoint at = m_window->mapToGlobal(target->mapToScene(local).toPoint());
        QVERIFY(runXdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                            QStringLiteral("click"), QStringLiteral("1")}));
    }
    void click(QQuickItem* target) {
        QVERIFY(target);
        clickAt(target, QPointF(target->width() / 2, target->height() / 2));
    }
    // A key of the X server's keyboard, into the active window.
    void pressKey(const QString& key) {
        // X delivers the key to the window that has the focus, so pressing it before the window is
        // active would send it elsewhere.
        QTRY_VERIFY(m_window->isActive());
        QVERIFY(runXdotool({QStringLiteral("key"), key}));
    }

    // The host's picture as the X server shows it, at a fraction of the drawn video.
    QColor pictureAt(const QImage& screen, double fx, double fy) {
        QQuickItem* video = item(QStringLiteral("viewer-video"));
        // contentRect is the part of the item the video is drawn in, so any bars around it are
        // left out. For a 1920x1080 picture at the origin, the fractions 0.25 and 0.5 give the
        // point (480, 540).
        const QRectF content = video->property("contentRect").toRectF();
        const QPointF local(content.x() + content.width() * fx, content.y() + content.height() * fy);
        return screen.pixelColor(m_window->mapToGlobal(video->mapToScene(local).toPoint()));
    }
    bool screenShowsHost() {
        const QImage screen = desktop->grab();
        // The sample points are the middles of the two halves, well away from the colour edge at
        // 0.5. Both have to match, so a mirrored or single-coloured picture fails.
        return !screen.isNull() && closeTo(pictureAt(screen, 0.25, 0.5), leftColour) &&
               closeTo(pictureAt(screen, 0.75, 0.5), rightColour);
    }
    void screenshot(const QString& name) {
        // The spy exists before the update is requested, so the frame it causes cannot be missed;
        // the grab then waits for that frame.
        QSignalSpy frames(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        QTRY_VERIFY(frames.count() > 0);
        QVERIFY(desktop->saveScreenshot(screenshotPath(name)));
    }

    void typeInto(const QString& name, const QString& text) {
        QQuickItem* field = item(name);
        QVERIFY(field);
        click(field);
        // Typing before the field has the focus would send characters to some other item.
        QTRY_VERIFY(field->hasActiveFocus());
        QVERIFY(runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}));
        // Spaces are dropped from the field's text before comparing, so a field that groups its
        // characters still matches. The text passed in must therefore contain no spaces itself.
        QTRY_COMPARE(field->property("text").toString().remove(QLatin1Char(' ')), text);
    }

    void connectToHost() {
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("remote-id")), 20000);
        QFile file(m_dir.filePath(QStringLiteral("host-password")));
        // The host process writes this file, so it may appear some time after the host was
        // started.
        QTRY_VERIFY_WITH_TIMEOUT(file.exists(), 20000);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString password = QString::fromUtf8(file.readAll().trimmed());
        typeInto(QStringLiteral("remote-id"), m_hostId);
        typeInto(QStringLiteral("connection-password"), password);
        pressKey(QStringLiteral("Return"));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.start());
        {
            // The inner block limits this override to the start of the host, which belongs on the
            // two-coloured screen; the program under test uses the other one.
            ScopedDisplayVariable hostDisplay(hostScreen->displayName());
            QVERIFY(m_host.start({QStringLiteral("--server"), m_server.url(), QStringLiteral("--stun"), localStun,
                                  QStringLiteral("--profile"), m_dir.filePath(QStringLiteral("host")),
                                  QStringLiteral("host"), QStringLiteral("--approve"), QStringLiteral("control"),
                                  QStringLiteral("--password-file"), m_dir.filePath(QStringLiteral("host-password"))}));
        }
        // The host has to be registered before the program connects, and this event also carries
        // the device ID that is typed in later. A null result means the event did not come.
        const json registered = m_host.waitFor([](const json& e) {
            return isEvent(e, "signaling") && e.value("status", std::string()) == "connected";
        });
        QVERIFY2(!registered.is_null(), qPrintable(m_host.errorOutput()));
        m_hostId = QString::fromStdString(registered.value("deviceId", std::string()));

        // The program as its entry point builds it: the engine's root window is the window the
        // desktop service drives.
        m_engine = std::make_unique<QQmlApplicationEngine>();
        PlatformServices platform = m_profile.platformServices();
        QQmlApplicationEngine* engine = m_engine.get();
        // The window does not exist yet, so the desktop platform receives a function that looks it
        // up when called. It returns null until the QML file has been loaded.
        platform.desktop = [engine] {
            return createDesktopPlatform([engine]() -> QQuickWindow* {
                const auto roots = engine->rootObjects();
                return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constFirst());
            });
        };
        m_container = std::make_unique<AppContainer>(platform, ContainerOptions{m_server.url(), localStun});
        installBundledAssets(*m_container);
        // Qt Quick Controls takes its style when first imported, so this has to come before the
        // QML is loaded.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        m_container->startServices();
        m_entries = new UiEntries(*m_container);
        m_entries->theme().setMode(ThemeController::Mode::Light);
        m_entries->install(*m_engine);
        m_engine->load(QUrl(QStringLiteral("qrc:/Corvana/features/shell/Main.qml")));
        QVERIFY(!m_engine->rootObjects().isEmpty());
        m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().constFirst());
        QVERIFY(m_window);
        // Runs only after the load, because before it the window lookup above would return null.
        runTask(desktopService().initialize(), 20s);
        QVERIFY2(desktopService().lastError().isEmpty(), qPrintable(desktopService().lastError()));
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QTRY_VERIFY_WITH_TIMEOUT(m_container->signalingStateProvider().state().status() == SignalingStatus::connected,
                                 20000);
    }

    void cleanupTestCase() {
        // The container is still null if initTestCase failed early. Otherwise the services shut
        // down first, then the QML engine goes, and the container that the QML objects were built
        // on goes last.
        if (m_container) runTask(m_container->shutdown(), 5s);
        m_engine.reset();
        m_container.reset();
        m_host.terminate();
    }

    void f11FillsTheScreenAndEscGivesTheWindowBack() {
        connectToHost();
        // Covers the whole connection: the viewer pointer is null until the screen opens, and
        // input is enabled later still.
        QTRY_VERIFY_WITH_TIMEOUT(viewer() && viewer()->inputEnabled(), 40000);
        QTRY_VERIFY_WITH_TIMEOUT(screenShowsHost(), 10000);
        QVERIFY(!desktopService().isFullScreen());
        QVERIFY(!windowIsFullScreen());
        const QRect windowed = m_window->geometry();
        // If the window already had the desktop's size, the size checks below would prove nothing.
        QVERIFY(windowed.size() != desktopSize);

        // With the input surface holding the keyboard, F11 still reaches the screen.
        QQuickItem* video = item(QStringLiteral("viewer-video"));
        // Clicking the picture moves the keyboard focus to the input surface, the case in which a
        // key could be swallowed.
        clickAt(video, video->property("contentRect").toRectF().center());
        QTRY_VERIFY(item(QStringLiteral("viewer-input-surface"))->hasActiveFocus());
        pressKey(QStringLiteral("F11"));
        QTRY_VERIFY_WITH_TIMEOUT(desktopService().isFullScreen(), 10000);
        QTRY_VERIFY(viewer()->fullscreen());
        // The window manager made the window cover the whole X screen, and the picture fills it.
        QTRY_VERIFY_WITH_TIMEOUT(windowIsFullScreen(), 10000);
        // The service, the viewer and the window manager state can each change before the window
        // has its new size, so the geometry is awaited separately.
        QTRY_COMPARE_WITH_TIMEOUT(m_window->geometry(), QRect(QPoint(0, 0), desktopSize), 10000);
        // The 1280x720 host picture scales by exactly 1.5 to 1920x1080, so it fills the screen
        // without bars.
        QTRY_VERIFY_WITH_TIMEOUT(screenShowsHost(), 10000);
        QCOMPARE(item(QStringLiteral("viewer-fullscreen"))->property("tooltip").toString(),
                 QStringLiteral("Exit fullscreen (Esc)"));
        screenshot(QStringLiteral("viewer-fullscreen"));

        // Esc leaves full screen: the window is back where and as large as it was.
        pressKey(QStringLiteral("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(!desktopService().isFullScreen(), 10000);
        QTRY_VERIFY(!viewer()->fullscreen());
        QTRY_VERIFY_WITH_TIMEOUT(!windowIsFullScreen(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->geometry().size(), windowed.size(), 10000);
        QCOMPARE(item(QStringLiteral("viewer-fullscreen"))->property("tooltip").toString(),
                 QStringLiteral("Fullscreen (F11)"));
        // The sample points are recomputed from the smaller window, which shows that the picture
        // followed the resize.
        QTRY_VERIFY_WITH_TIMEOUT(screenShowsHost(), 10000);
    }

    void closingTheScreenInFullScreenLeavesIt() {
        // Relies on the session the previous test left open, so this slot cannot pass when run
        // alone.
        QVERIFY(viewer());
        // The toolbar button enters full screen as F11 does.
        click(item(QStringLiteral("viewer-fullscreen")));
        QTRY_VERIFY_WITH_TIMEOUT(desktopService().isFullScreen() && windowIsFullScreen(), 10000);
        QTRY_VERIFY(viewer()->fullscreen());
        // The window has moved: aim at where it is now.
        QTRY_COMPARE_WITH_TIMEOUT(m_window->geometry(), QRect(QPoint(0, 0), desktopSize), 10000);

        // Disconnecting closes the screen, which gives the window back before Home shows.
        click(item(QStringLiteral("viewer-disconnect")));
        // Idle shows that the session has really ended; the checks after it cover the window,
        // which may change back later.
        QTRY_VERIFY_WITH_TIMEOUT(session().state().phase == SessionPhase::idle, 20000);
        QTRY_VERIFY(shown(QStringLiteral("home-screen")));
        QTRY_VERIFY_WITH_TIMEOUT(!desktopService().isFullScreen(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!windowIsFullScreen(), 10000);
        QTRY_VERIFY(m_window->geometry().size() != desktopSize);
    }
};

int main(int argc, char** argv) {
    XvfbScreen host(hostSize);
    // The halves meet at 1280 / 2 = 640: columns 0 to 639 get the left colour and 640 to 1279 the
    // right.
    host.fill(QRect(0, 0, hostSize.width() / 2, hostSize.height()), leftColour);
    host.fill(QRect(hostSize.width() / 2, 0, hostSize.width() / 2, hostSize.height()), rightColour);
    hostScreen = &host;
    DesktopSession session(DesktopSession::Tray::present, desktopSize);
    desktop = &session;
    // Qt reads this variable when the application object is built, so it must be set before that.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Declared after both screens, so it is destroyed before them and closes its X connection
    // while the server still runs.
    QApplication app(argc, argv);
    TestViewerFullscreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_viewer_fullscreen.moc"
