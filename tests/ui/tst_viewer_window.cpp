// The viewer screen in the real main window under a private Xvfb, connected through a real
// corvana-signal to a real corvana-peer host that shares its own private Xvfb screen, painted
// in two known colours. Driven with mouse and key events; controls found by objectName.
#include "app_window.h"
#include "features/shell/ui_entries.h"
#include "features/viewer/renderer_screen_lease.h"
#include "features/viewer/viewer_screen.h"
#include "features/viewer/viewer_screen_rules.h"
#include "features/viewer/viewer_screens.h"
#include "models/device_id.h"
#include "peer_process.h"
#include "providers/app_container.h"
#include "quick_items.h"
#include "services/media/media_stats_projection.h"
#include "services/session/session_controller.h"
#include "signal_server_launcher.h"
#include "task_runner.h"
#include "temp_profile.h"
#include "theme/theme_controller.h"
#include "xvfb_screen.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QPointer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <qqml.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <memory>

using namespace corvana;
using namespace corvana::testing;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

const QString kLocalStun = QStringLiteral("stun:127.0.0.1:9");
const QSize kHostSize(1280, 720);
// The host's screen: the left half in one colour, the right half in another.
const QColor kLeftColour(200, 40, 40);
const QColor kRightColour(40, 80, 200);

QString screenshotDir() {
    const QString dir = qEnvironmentVariable("CORVANA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// A real renderer that never finishes initialising nor taking a stream, as a hung video stack
// would behave.
class StalledLease final : public ScreenLease {
public:
    QObject* view() const override { return m_inner.view(); }
    QSize videoSize() const override { return m_inner.videoSize(); }
    void whenInitialized(Done) override {}
    void bind(std::shared_ptr<rtc::MediaStream>, const QString&, Done) override {}
    void addFirstFrameHook(std::function<void()> hook) override { m_inner.addFirstFrameHook(std::move(hook)); }
    void addVideoSizeHook(std::function<void()> hook) override { m_inner.addVideoSizeHook(std::move(hook)); }
    void dispose() override { m_inner.dispose(); }

private:
    RendererScreenLease m_inner;
};

// How much faster than asked each of the viewer screen's limits runs (1: as asked). The screen
// still asks for its own 10, 8 and 15 seconds, which the unit tests hold to their values.
struct TimeCompression {
    int initialisation = 1;
    int binding = 1;
    int watchdog = 1;
};

// A real timer whose interval is divided by its entry in a shared TimeCompression when started.
class CompressedTimer final : public OneShotTimer {
public:
    CompressedTimer(std::shared_ptr<TimeCompression> compression, int TimeCompression::*divisor)
        : m_compression(std::move(compression)), m_divisor(divisor) {
        m_timer.setTimeout([this] { fire(); });
    }
    void start(int milliseconds) override {
        m_timer.start(milliseconds / std::max(1, (*m_compression).*m_divisor));
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    std::shared_ptr<TimeCompression> m_compression;
    int TimeCompression::*m_divisor;
    QtOneShotTimer m_timer;
};

// A plain X window on the host's screen that holds the keyboard focus and collects the text of
// the key presses it receives.
class HostTextWindow {
public:
    HostTextWindow(const QString& displayName, QRect area, QColor colour) {
        m_display = XOpenDisplay(displayName.toLatin1().constData());
        if (!m_display) return;
        const unsigned long pixel = (colour.red() << 16) | (colour.green() << 8) | colour.blue();
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), area.x(), area.y(), area.width(),
                                       area.height(), 0, 0, pixel);
        XSelectInput(m_display, m_window, KeyPressMask | StructureNotifyMask);
        XMapRaised(m_display, m_window);
        XEvent event;
        do XNextEvent(m_display, &event);
        while (event.type != MapNotify);
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }
    ~HostTextWindow() {
        if (!m_display) return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }
    QString typed() {
        while (m_display && XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != KeyPress) continue;
            char text[8] = {};
            KeySym symbol = 0;
            const int length = XLookupString(&event.xkey, text, sizeof text, &symbol, nullptr);
            m_typed += QString::fromLatin1(text, length);
        }
        return m_typed;
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    QString m_typed;
};

bool isEvent(const json& e, const char* name) { return e.value("event", std::string()) == name; }

// Where the host's X pointer is.
QPoint pointerOn(const QString& displayName) {
    Display* display = XOpenDisplay(displayName.toLatin1().constData());
    if (!display) return {};
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
    XCloseDisplay(display);
    return {x, y};
}

// Colours after H.264 and two colour conversions are close, not equal.
bool closeTo(QColor a, QColor b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TstViewerWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<XvfbScreen> m_hostScreen;
    SignalServerLauncher m_server;
    TempProfile m_profile;
    QTemporaryDir m_dir;
    std::shared_ptr<TimeCompression> m_compression = std::make_shared<TimeCompression>();
    PeerProcess m_host;
    QString m_hostId;
    QString m_usedPassword; // the password of the last session, which the host replaces
    AppWindow m_app;
    QQuickWindow* m_window = nullptr;

    static QQuickItem* findByText(QQuickItem* root, const QString& text, const char* className) {
        if (root->isVisible() && root->inherits(className) && root->property("text").toString() == text) return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = findByText(child, text, className)) return found;
        return nullptr;
    }
    QObject* find(const QString& name) { return m_app.find(name); }
    QQuickItem* item(const QString& name) { return m_app.item(name); }
    QString text(const QString& name) { return m_app.text(name); }
    bool shown(const QString& name) { return m_app.shown(name); }

    void clickAt(QQuickItem* target, QPointF local) {
        QVERIFY(target);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, target->mapToScene(local).toPoint());
    }
    void click(QQuickItem* target) {
        QVERIFY(target);
        clickAt(target, QPointF(target->width() / 2, target->height() / 2));
    }
    void typeInto(const QString& name, const QString& keys) {
        QQuickItem* field = item(name);
        QVERIFY(field);
        click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        for (const QChar c : keys) QTest::keyClick(m_window, c.toLatin1());
    }
    QImage grab() { return m_window->grabWindow(); }
    SessionController& session() { return m_app.container().sessionStateProvider(); }
    ViewerScreens* screens() { return m_app.entries().findChild<ViewerScreens*>(QString(), Qt::FindDirectChildrenOnly); }
    ViewerScreen* viewer() { return screens() ? screens()->current() : nullptr; }
    // The colour of the picture at a fraction of the drawn video.
    QColor pictureAt(const QImage& shot, double fx, double fy) {
        QQuickItem* video = item("viewer-video");
        const QRectF content = video->property("contentRect").toRectF();
        const QPointF local(content.x() + content.width() * fx, content.y() + content.height() * fy);
        return shot.pixelColor(video->mapToScene(local).toPoint());
    }
    bool pictureShowsHost() {
        const QImage shot = grab();
        return closeTo(pictureAt(shot, 0.25, 0.5), kLeftColour) && closeTo(pictureAt(shot, 0.75, 0.5), kRightColour);
    }
    void save(const QString& name) {
        const QString suffix = m_app.entries().theme().dark() ? QStringLiteral("dark") : QStringLiteral("light");
        QVERIFY(grab().save(screenshotDir() + QStringLiteral("/viewer-%1-%2.png").arg(name, suffix)));
    }
    void setTheme(ThemeController::Mode mode) {
        m_app.entries().theme().setMode(mode);
        QTRY_VERIFY(!m_app.entries().theme().animating());
    }

    // Connects from Home to a host with the password it last wrote to `passwordFile`.
    void connectTo(const QString& hostId, const QString& passwordFile) {
        QTRY_VERIFY_WITH_TIMEOUT(shown("remote-id"), 20000);
        const auto readPassword = [&] {
            QFile file(passwordFile);
            return QString::fromUtf8(file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray());
        };
        // Every approved session ends with a new password, which the host writes after the
        // viewer has already gone back home: wait for it rather than reuse the old one.
        QTRY_VERIFY_WITH_TIMEOUT(!readPassword().isEmpty() && readPassword() != m_usedPassword, 20000);
        const QString password = readPassword();
        m_usedPassword = password;
        item("remote-id")->setProperty("text", QString());
        typeInto("remote-id", hostId);
        typeInto("connection-password", password);
        // Connect does nothing until the app has registered and its last session has ended; on a
        // busy machine that can come after the fields are filled.
        QTRY_VERIFY2_WITH_TIMEOUT(item("connect-button")->isEnabled(), qPrintable(diagnosis()), 20000);
        QTest::keyClick(m_window, Qt::Key_Return);
    }
    void connectToHost() { connectTo(m_hostId, m_dir.filePath(QStringLiteral("host-password"))); }
    // What the app's session and the shared host said, for a failure message.
    QString diagnosis() {
        return QStringLiteral("session: %1 (error %2)\nhost log:\n%3")
            .arg(session().state().message)
            .arg(session().state().isError)
            .arg(m_host.errorOutput().right(3000));
    }

    // Starts a headless host on the host screen and returns its device ID (empty on failure).
    QString startHost(PeerProcess& host, const QString& name, const QStringList& extra = {}) {
        ScopedDisplayVariable hostDisplay(m_hostScreen->displayName());
        const bool started = host.start(QStringList{QStringLiteral("--server"), m_server.url(), QStringLiteral("--stun"),
                                                    kLocalStun, QStringLiteral("--profile"), m_dir.filePath(name),
                                                    QStringLiteral("host"), QStringLiteral("--approve"),
                                                    QStringLiteral("control"), QStringLiteral("--password-file"),
                                                    m_dir.filePath(name + QStringLiteral("-password"))} +
                                        extra);
        if (!started) return {};
        const json registered = host.waitFor([](const json& e) {
            return isEvent(e, "signaling") && e.value("status", std::string()) == "connected";
        });
        return QString::fromStdString(registered.value("deviceId", std::string()));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_hostScreen = std::make_unique<XvfbScreen>(kHostSize);
        m_hostScreen->fill(QRect(0, 0, kHostSize.width() / 2, kHostSize.height()), kLeftColour);
        m_hostScreen->fill(QRect(kHostSize.width() / 2, 0, kHostSize.width() / 2, kHostSize.height()), kRightColour);
        QVERIFY(m_server.start());
        m_hostId = startHost(m_host, QStringLiteral("host"));
        QVERIFY2(!m_hostId.isEmpty(), qPrintable(m_host.errorOutput()));

        ContainerOptions options;
        options.serverUrl = m_server.url();
        options.stunUrl = kLocalStun;
        QVERIFY(m_app.load(m_profile.platformServices(), options));
        QVERIFY(m_app.show());
        m_window = m_app.window();
        // The "Viewer" singleton is made when QML first asks for it; asked here, its screens all
        // get the timers below.
        m_app.engine().singletonInstance<ViewerScreens*>(qmlTypeId("Corvana", 1, 0, "Viewer"));
        QVERIFY(screens());
        screens()->setTimerFactory([compression = m_compression] {
            const auto timer = [&](int TimeCompression::*divisor) {
                return std::make_unique<CompressedTimer>(compression, divisor);
            };
            ViewerScreen::Timers timers;
            timers.initialisation = timer(&TimeCompression::initialisation);
            timers.binding = timer(&TimeCompression::binding);
            timers.watchdog = timer(&TimeCompression::watchdog);
            return timers;
        });
    }

    // A test that stops half-way leaves the limits as they really are for the next one.
    void cleanup() { *m_compression = {}; }

    void cleanupTestCase() {
        m_app.stop();
        m_host.terminate();
    }

    void viewerShowsTheHostScreenAndReturnsHomeOnDisconnect() {
        connectToHost();
        // The screen opens while the session negotiates, with the waiting view and keyboard focus.
        QTRY_VERIFY2_WITH_TIMEOUT(shown("viewer-screen"), qPrintable(diagnosis()), 20000);
        QVERIFY(viewer());
        QVERIFY(item("viewer-screen")->hasActiveFocus());
        QTRY_VERIFY_WITH_TIMEOUT(session().state().phase == SessionPhase::negotiating ||
                                     session().state().phase == SessionPhase::connected, 20000);
        if (!viewer()->videoVisible()) {
            QCOMPARE(text("viewer-waiting-text"), QStringLiteral("Waiting for the host’s screen…"));
            save(QStringLiteral("waiting"));
        }

        // The host's picture arrives, in its colours, left half and right half.
        QTRY_VERIFY_WITH_TIMEOUT(viewer()->videoVisible(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(pictureShowsHost(), 10000);
        QVERIFY(!shown("viewer-waiting-text"));
        // The route comes with the next statistics poll, up to a second after the picture.
        QTRY_COMPARE_WITH_TIMEOUT(item("viewer-status-chip")->property("label").toString(),
                                  QStringLiteral("Connected · Direct"), 10000);
        QCOMPARE(text("viewer-peer"), DeviceId::format(m_hostId));

        // The host allowed control: the input surface is live and says so.
        QTRY_VERIFY_WITH_TIMEOUT(viewer()->inputEnabled(), 10000);
        QCOMPARE(text("viewer-control-line"),
                 QStringLiteral("Control enabled • Click the screen to use mouse and keyboard. F11: fullscreen. "
                                "Click the toolbar to release keys."));
        QVERIFY(item("viewer-input-surface")->property("controlEnabled").toBool());

        // A click in the picture lands on the host's pointer at the same place of its screen.
        QQuickItem* video = item("viewer-video");
        const QRectF content = video->property("contentRect").toRectF();
        clickAt(video, QPointF(content.x() + content.width() * 0.3, content.y() + content.height() * 0.6));
        QTRY_VERIFY_WITH_TIMEOUT((pointerOn(m_hostScreen->displayName()) - QPoint(384, 432)).manhattanLength() <= 4,
                                 10000);
        QVERIFY(item("viewer-input-surface")->hasActiveFocus());
        // A press on the toolbar takes the keyboard away from the surface (held keys are released).
        click(item("viewer-peer"));
        QTRY_VERIFY(!item("viewer-input-surface")->hasActiveFocus());
        QVERIFY(item("viewer-screen")->hasActiveFocus());

        // This host cannot take Ctrl+Alt+Del: the button is disabled and its tip says why.
        QVERIFY(!item("viewer-ctrl-alt-del")->isEnabled());
        QQuickItem* cad = item("viewer-ctrl-alt-del");
        QTest::mouseMove(m_window, cad->mapToScene(QPointF(cad->width() / 2, cad->height() / 2)).toPoint());
        const QString unavailable = QStringLiteral(
            "Unavailable on this host. Windows secure attention requires an installed trusted service.");
        QTRY_VERIFY(findByText(m_window->contentItem(), unavailable, "QQuickText"));

        // The statistics panel shows the service's figures.
        click(item("viewer-stats"));
        QTRY_VERIFY(shown("viewer-stats-panel"));
        QTRY_VERIFY_WITH_TIMEOUT(m_app.container().mediaStatsProvider().value().framesPerSecond().value_or(0) > 0, 15000);
        QTRY_COMPARE(text("viewer-stats-line-0"), viewer()->statisticsLines().at(0));
        const QStringList lines = viewer()->statisticsLines();
        QCOMPARE(lines, viewer::statisticsLines(m_app.container().mediaStatsProvider().value(), viewer()->videoSize()));
        QVERIFY2(!lines.at(1).endsWith(QStringLiteral("—")), qPrintable(lines.at(1)));
        // Medium quality scales the host's 1280 × 720 down; the line names what is decoded.
        const QSize decoded = viewer()->videoSize();
        QVERIFY(decoded.width() > 0 && decoded.width() <= kHostSize.width());
        QTRY_COMPARE(text("viewer-stats-line-2"),
                     QStringLiteral("Resolution: %1 × %2").arg(decoded.width()).arg(decoded.height()));
        QCOMPARE(text("viewer-stats-line-3"), QStringLiteral("Bitrate: —"));
        QCOMPARE(text("viewer-stats-line-4"), QStringLiteral("Route: Direct"));
        // A click on the panel goes through it to the remote screen.
        QQuickItem* panel = item("viewer-stats-panel");
        const QPointF panelCentre = panel->mapToItem(video, QPointF(panel->width() / 2, panel->height() / 2));
        clickAt(video, panelCentre);
        const QPoint expected(qRound((panelCentre.x() - content.x()) / content.width() * kHostSize.width()),
                              qRound((panelCentre.y() - content.y()) / content.height() * kHostSize.height()));
        QTRY_VERIFY_WITH_TIMEOUT((pointerOn(m_hostScreen->displayName()) - expected).manhattanLength() <= 4, 10000);

        // Screenshots of the toolbar and the panel in both themes.
        for (const auto mode : {ThemeController::Mode::Light, ThemeController::Mode::Dark}) {
            setTheme(mode);
            QTRY_VERIFY(pictureShowsHost());
            save(QStringLiteral("stats"));
            click(item("viewer-stats"));
            QTRY_VERIFY(!shown("viewer-stats-panel"));
            save(QStringLiteral("streaming"));
            click(item("viewer-stats"));
            QTRY_VERIFY(shown("viewer-stats-panel"));
        }
        setTheme(ThemeController::Mode::Light);
        click(item("viewer-stats"));
        QTRY_VERIFY(!shown("viewer-stats-panel"));

        // Low quality: the drop-down waits for the host ("Applying…"), then shows Low.
        bool sawPending = false;
        QObject::connect(viewer(), &ViewerScreen::changed, this, [&] { sawPending |= viewer()->qualityPending(); });
        QTRY_VERIFY(item("viewer-quality")->isEnabled());
        click(item("viewer-quality"));
        QTRY_VERIFY(item("viewer-quality")->property("down").toBool()); // the list is open
        QTest::qWait(250); // the list's open transition
        save(QStringLiteral("quality-list"));
        QTest::keyClick(m_window, Qt::Key_Up);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(sawPending, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!viewer()->qualityPending(), 15000);
        QCOMPARE(session().state().quality, VideoQuality::low);
        QTRY_COMPARE(item("viewer-quality")->property("currentText").toString(), QStringLiteral("Low"));

        // F11 enters full screen; Esc leaves it, both with the input surface holding focus.
        clickAt(video, QPointF(content.center()));
        QTRY_VERIFY(item("viewer-input-surface")->hasActiveFocus());
        QTest::keyClick(m_window, Qt::Key_F11);
        QTRY_VERIFY(viewer()->fullscreen());
        QTRY_COMPARE(m_window->visibility(), QWindow::FullScreen);
        QCOMPARE(item("viewer-fullscreen")->property("tooltip").toString(), QStringLiteral("Exit fullscreen (Esc)"));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!viewer()->fullscreen());
        QTRY_VERIFY(m_window->visibility() != QWindow::FullScreen);
        QCOMPARE(item("viewer-fullscreen")->property("tooltip").toString(), QStringLiteral("Fullscreen (F11)"));
        // A failed change is told through the window's single notice.
        Q_EMIT viewer()->notice(QStringLiteral("Fullscreen could not be changed. Please try again."));
        QObject* toast = find(QStringLiteral("toast"));
        QVERIFY(toast);
        QTRY_VERIFY(toast->property("visible").toBool());
        QCOMPARE(toast->property("message").toString(), QStringLiteral("Fullscreen could not be changed. Please try again."));
        QTest::qWait(300); // the notice's open transition, for the picture only
        save(QStringLiteral("fullscreen-notice"));

        // The toolbar slides away and comes back through the small button.
        click(item("viewer-hide-toolbar"));
        QTRY_VERIFY(!shown("viewer-toolbar"));
        QVERIFY(shown("viewer-show-toolbar"));
        // The hidden button's tip has gone with it.
        QTRY_VERIFY(!findByText(m_window->contentItem(), QStringLiteral("Hide session toolbar"), "QQuickText"));
        for (const auto mode : {ThemeController::Mode::Light, ThemeController::Mode::Dark}) {
            setTheme(mode);
            save(QStringLiteral("toolbar-hidden"));
        }
        setTheme(ThemeController::Mode::Light);
        click(item("viewer-show-toolbar"));
        QTRY_VERIFY(shown("viewer-toolbar"));
        QTRY_COMPARE(item("viewer-toolbar")->y(), 0.0);
        QVERIFY(!shown("viewer-show-toolbar"));

        // Disconnect ends the session; Home comes back.
        click(item("viewer-disconnect"));
        QTRY_VERIFY_WITH_TIMEOUT(session().state().phase == SessionPhase::idle, 20000);
        QTRY_VERIFY(shown("home-screen"));
        QVERIFY(!find("viewer-screen"));
    }

    void textTypedOnTheViewerReachesAHostWindow() {
        // A small window in the host's left colour, so the picture's halves stay as they were.
        HostTextWindow target(m_hostScreen->displayName(), QRect(10, 10, 200, 100), kLeftColour);
        QVERIFY(target.isOpen());
        connectToHost();
        QTRY_VERIFY_WITH_TIMEOUT(viewer() && viewer()->inputEnabled(), 30000);
        QQuickItem* video = item("viewer-video");
        QTRY_VERIFY(!video->property("contentRect").toRectF().isEmpty());
        const QRectF content = video->property("contentRect").toRectF();
        clickAt(video, content.center());
        QTRY_VERIFY(item("viewer-input-surface")->hasActiveFocus());

        // Real key events from the viewer's X server, Shift included.
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                  QStringLiteral("40"), QStringLiteral("Hi There")});
        QVERIFY(xdotool.waitForFinished(20000));
        QCOMPARE(xdotool.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(target.typed(), QStringLiteral("Hi There"), 15000);

        click(item("viewer-disconnect"));
        QTRY_VERIFY_WITH_TIMEOUT(session().state().phase == SessionPhase::idle, 20000);
        QTRY_VERIFY(shown("home-screen"));
    }

    void stalledRendererEndsInAMessageAndRetryShowsThePicture() {
        QVERIFY(screens());
        screens()->setLeaseFactory([] { return std::make_shared<StalledLease>(); });
        // Both limits are meant to pass here, so they run five times faster.
        *m_compression = {.initialisation = 5, .binding = 5};
        connectToHost();
        QTRY_VERIFY_WITH_TIMEOUT(shown("viewer-screen"), 20000);
        // The initialisation limit passes without an initialised renderer: the message and
        // "Retry screen", no black area.
        QTRY_COMPARE_WITH_TIMEOUT(text("viewer-waiting-text"),
                                  QStringLiteral("The screen view could not be opened. Retry the screen or reconnect."),
                                  20000);
        QTRY_VERIFY(shown("viewer-retry-screen"));
        QVERIFY(item("viewer-retry-screen")->isEnabled());
        // Then the stream it was handed is not shown within the binding limit either.
        QTRY_COMPARE_WITH_TIMEOUT(
            text("viewer-waiting-text"),
            QStringLiteral("The screen stream could not be displayed. Retry the screen or disconnect and reconnect."),
            20000);
        QVERIFY(shown("viewer-retry-screen"));
        QTRY_VERIFY_WITH_TIMEOUT(session().state().phase == SessionPhase::connected, 20000);
        QTRY_VERIFY(viewer()->controlLine().startsWith(QStringLiteral("Host allowed control. Input is paused")));
        QVERIFY(!viewer()->inputEnabled());
        for (const auto mode : {ThemeController::Mode::Light, ThemeController::Mode::Dark}) {
            setTheme(mode);
            save(QStringLiteral("error"));
        }
        setTheme(ThemeController::Mode::Light);

        // With a working renderer again, "Retry screen" binds the stream and the picture shows,
        // within the limits as they really are.
        *m_compression = {};
        screens()->setLeaseFactory(RendererScreenLease::factory());
        click(item("viewer-retry-screen"));
        QTRY_VERIFY_WITH_TIMEOUT(viewer()->videoVisible(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(pictureShowsHost(), 10000);
        QVERIFY(!shown("viewer-retry-screen"));
        QVERIFY(!viewer()->retrying());
    }

    void stoppedHostCaptureEndsInTheWatchdogMessageAndRetryRebinds() {
        // The session the previous step left open ends first.
        if (session().state().phase != SessionPhase::idle) {
            QTRY_VERIFY(shown("viewer-disconnect"));
            click(item("viewer-disconnect"));
            QTRY_VERIFY_WITH_TIMEOUT(session().state().phase == SessionPhase::idle, 20000);
        }
        // A host whose capture dies right after it started: the session and its transport stay
        // up, but no frame ever leaves it. Only the frame watchdog is meant to pass, so it alone
        // runs faster (5 s instead of 15).
        *m_compression = {.watchdog = 3};
        PeerProcess host;
        const QString hostId = startHost(host, QStringLiteral("starved-host"),
                                         {QStringLiteral("--stop-capture-after-ms"), QStringLiteral("0")});
        QVERIFY2(!hostId.isEmpty(), qPrintable(host.errorOutput()));
        connectTo(hostId, m_dir.filePath(QStringLiteral("starved-host-password")));
        QTRY_VERIFY_WITH_TIMEOUT(shown("viewer-screen"), 20000);
        QVERIFY(!host.waitFor([](const json& e) { return isEvent(e, "capture"); }).is_null());
        QTRY_VERIFY_WITH_TIMEOUT(session().state().phase == SessionPhase::connected, 20000);
        QCOMPARE(text("viewer-waiting-text"), QStringLiteral("Waiting for the host’s screen…"));

        // The watchdog's time without a frame: the message and "Retry screen", input paused.
        const QString noFrame =
            QStringLiteral("Connected, but no video frame arrived. Try Low quality, retry the screen, or reconnect.");
        QTRY_COMPARE_WITH_TIMEOUT(text("viewer-waiting-text"), noFrame, 30000);
        QTRY_VERIFY(shown("viewer-retry-screen"));
        QVERIFY(!viewer()->videoVisible());
        QTRY_VERIFY_WITH_TIMEOUT(viewer()->controlLine().startsWith(QStringLiteral("Host allowed control. Input is paused")),
                                 10000);
        QVERIFY(!viewer()->inputEnabled());
        save(QStringLiteral("watchdog"));

        // "Retry screen" disposes the renderer, binds the stream to a new one and waits again;
        // the host still sends nothing, so the new watchdog ends in the same message.
        QPointer<QObject> oldRenderer = item("viewer-video")->property("renderer").value<QObject*>();
        QVERIFY(oldRenderer);
        click(item("viewer-retry-screen"));
        QTRY_VERIFY(!shown("viewer-retry-screen"));
        QTRY_COMPARE(text("viewer-waiting-text"), QStringLiteral("Waiting for the host’s screen…"));
        QTRY_VERIFY(!viewer()->retrying());
        QObject* newRenderer = item("viewer-video")->property("renderer").value<QObject*>();
        QVERIFY(newRenderer && newRenderer != oldRenderer);
        QCOMPARE(session().state().phase, SessionPhase::connected);
        QTRY_COMPARE_WITH_TIMEOUT(text("viewer-waiting-text"), noFrame, 30000);
        QVERIFY(shown("viewer-retry-screen"));

        click(item("viewer-disconnect"));
        QTRY_VERIFY_WITH_TIMEOUT(session().state().phase == SessionPhase::idle, 20000);
        QTRY_VERIFY(shown("home-screen"));
        host.terminate();
    }

    void hostEndingTheSessionClosesTheScreen() {
        if (session().state().phase == SessionPhase::idle) {
            connectToHost();
            QTRY_VERIFY_WITH_TIMEOUT(viewer() && viewer()->videoVisible(), 30000);
        }
        QVERIFY(shown("viewer-screen"));
        // The host quits (it says bye on the way out).
        m_host.terminate();
        QTRY_VERIFY_WITH_TIMEOUT(session().state().phase == SessionPhase::idle, 20000);
        QTRY_VERIFY(shown("home-screen"));
        QVERIFY(!find("viewer-screen"));
    }
};

int main(int argc, char** argv) {
    XvfbScreen screen(QSize(1600, 1000));
    qputenv("DISPLAY", screen.displayName().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    TstViewerWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_viewer_window.moc"
