#include "models/remote_input.h"
#include "models/screen_source.h"
#include "platform/async/user_error.h"
#include "services/input/linux_input_injector.h"
#include "services/input/x11_ffi_backend.h"
#include "task_runner.h"
#include "xvfb_screen.h"

#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace corvana;
using testing::runTask;

namespace {

constexpr int kUsageA = 0x70004;
constexpr int kUsageEnter = 0x70028;
constexpr int kUsageUp = 0x70052;
constexpr int kUsageLeftShift = 0x700E1;

LinuxInputInjector::Environment x11Environment() {
    LinuxInputInjector::Environment env;
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    return env;
}

// A real X window with keyboard focus that records the key and button events it receives.
class RecordingWindow {
public:
    RecordingWindow() {
        m_display = XOpenDisplay(nullptr);
        const int screen = DefaultScreen(m_display);
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0, 1920, 1080, 0, 0, 0);
        XSelectInput(m_display, m_window, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }
    ~RecordingWindow() { XCloseDisplay(m_display); }

    // Text of each event: "press a", "release Shift_L", "button 5 press", …
    QStringList drain() {
        QStringList out;
        QTest::qWait(60);
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == KeyPress || event.type == KeyRelease) {
                char text[8] = {};
                KeySym sym = 0;
                XLookupString(&event.xkey, text, sizeof(text) - 1, &sym, nullptr);
                out << QStringLiteral("%1 %2").arg(event.type == KeyPress ? "press" : "release",
                                                   QString::fromLatin1(XKeysymToString(sym)));
            } else if (event.type == ButtonPress || event.type == ButtonRelease) {
                out << QStringLiteral("button %1 %2")
                           .arg(event.xbutton.button)
                           .arg(event.type == ButtonPress ? "press" : "release");
            }
        }
        return out;
    }

    QPoint pointer() const {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned mask = 0;
        XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
        return {rootX, rootY};
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

// Backend double for the failure paths real X cannot be made to produce on demand.
class ScriptedBackend final : public X11Backend {
public:
    QStringList* log;
    bool failKeyRelease = false;
    explicit ScriptedBackend(QStringList* sink) : log(sink) {}
    QList<X11Monitor> monitors() override { return {X11Monitor{1, QStringLiteral("M"), 0, 0, 100, 100}}; }
    QHash<QString, int> keyNames() override {
        return {{QStringLiteral("AC01"), 38}, {QStringLiteral("LFSH"), 50}};
    }
    void key(int keycode, bool down) override {
        *log << QStringLiteral("key %1 %2").arg(keycode).arg(down);
        if (!down && failKeyRelease && keycode == 38) throw std::runtime_error("XTest key failed.");
    }
    void button(int button, bool down) override { *log << QStringLiteral("button %1 %2").arg(button).arg(down); }
    void moveTo(int x, int y) override { *log << QStringLiteral("move %1 %2").arg(x).arg(y); }
    void flush() override { *log << QStringLiteral("flush"); }
    void close() override { *log << QStringLiteral("close"); }
};

} // namespace

class TestX11Injector : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        m_xvfb = std::make_unique<testing::XvfbScreen>(QSize(1920, 1080));
        m_display = std::make_unique<testing::ScopedDisplayVariable>(m_xvfb->displayName());
        m_xvfb->setMonitors(twoMonitors());
    }
    void cleanupTestCase() {
        m_display.reset();
        m_xvfb.reset();
    }

    void backendSeesMonitorsAndKeyNames() {
        X11FfiBackend backend;
        const auto monitors = backend.monitors();
        QCOMPARE(monitors.size(), 2);
        QCOMPARE(monitors[0].name, QStringLiteral("LEFT"));
        QCOMPARE(monitors[1], (X11Monitor{monitors[1].nameAtom, QStringLiteral("RIGHT"), 960, 0, 960, 1080}));
        const auto names = backend.keyNames();
        QVERIFY(names.contains(QStringLiteral("AC01")));
        QVERIFY(names.contains(QStringLiteral("UP"))); // shorter than four bytes
        QVERIFY(names.contains(QStringLiteral("TAB")));
        backend.close();
        backend.close();
    }

    void clippingOfMonitorsOutsideTheScreen() {
        auto monitors = twoMonitors();
        monitors.push_back({QStringLiteral("PARTLY"), QRect(1800, 1000, 400, 400)});
        monitors.push_back({QStringLiteral("OUTSIDE"), QRect(1920, 0, 100, 100)});
        m_xvfb->setMonitors(monitors);
        X11FfiBackend backend;
        const auto seen = backend.monitors();
        const auto partly = std::find_if(seen.begin(), seen.end(),
                                         [](const X11Monitor& m) { return m.name == u"PARTLY"; });
        QVERIFY(partly != seen.end());
        QCOMPARE(partly->width, 120);
        QCOMPARE(partly->height, 80);
        QVERIFY(std::none_of(seen.begin(), seen.end(),
                             [](const X11Monitor& m) { return m.name == u"OUTSIDE"; }));
    }

    void pointerLandsOnTheSecondMonitor_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("first pixel") << 0.0 << 0.0 << QPoint(960, 0);
        QTest::newRow("last pixel") << 1.0 << 1.0 << QPoint(1919, 1079);
        QTest::newRow("middle") << 0.5 << 0.5 << QPoint(1440, 540);
    }
    void pointerLandsOnTheSecondMonitor() {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(QPoint, expected);
        LinuxInputInjector injector(x11Environment(), [] { return std::make_unique<X11FfiBackend>(); });
        runTask(injector.refresh());
        QVERIFY(injector.canControl());
        runTask(injector.configure(ScreenSource(QStringLiteral("RIGHT"), QStringLiteral("RIGHT"))));
        RecordingWindow window;
        runTask(injector.inject(RemoteInput::move(x, y)));
        QTRY_COMPARE(window.pointer(), expected);
        runTask(injector.dispose());
    }

    void keysTypeUnderTheHostLayout() {
        LinuxInputInjector injector(x11Environment(), [] { return std::make_unique<X11FfiBackend>(); });
        runTask(injector.refresh());
        runTask(injector.configure(ScreenSource(QStringLiteral("LEFT"), QStringLiteral("LEFT"))));
        RecordingWindow window;
        window.drain();
        for (int usage : {kUsageA, kUsageEnter, kUsageUp}) {
            runTask(injector.inject(RemoteInput::key(usage, true)));
            runTask(injector.inject(RemoteInput::key(usage, false)));
        }
        QCOMPARE(window.drain(), (QStringList{"press a", "release a", "press Return", "release Return", "press Up",
                                              "release Up"}));

        // Shift held with a letter gives the capital; releaseAll lets go in reverse order.
        runTask(injector.inject(RemoteInput::key(kUsageLeftShift, true)));
        runTask(injector.inject(RemoteInput::key(kUsageA, true)));
        runTask(injector.releaseAll());
        QCOMPARE(window.drain(), (QStringList{"press Shift_L", "press A", "release A", "release Shift_L"}));
        QVERIFY(injector.heldKeycodes().isEmpty());

        // An up without a down is dropped.
        runTask(injector.inject(RemoteInput::key(kUsageA, false)));
        QCOMPARE(window.drain(), QStringList());
        runTask(injector.dispose());
    }

    void buttonsAndWheelReachTheWindow() {
        LinuxInputInjector injector(x11Environment(), [] { return std::make_unique<X11FfiBackend>(); });
        runTask(injector.refresh());
        runTask(injector.configure(ScreenSource(QStringLiteral("LEFT"), QStringLiteral("LEFT"))));
        RecordingWindow window;
        window.drain();
        runTask(injector.inject(RemoteInput::button(2, true, 0.5, 0.5)));
        runTask(injector.inject(RemoteInput::button(2, false, 0.5, 0.5)));
        runTask(injector.inject(RemoteInput::scroll(0, 40, 0.5, 0.5)));
        QCOMPARE(window.drain(), (QStringList{"button 3 press", "button 3 release", "button 5 press",
                                              "button 5 release", "button 5 press", "button 5 release"}));
        runTask(injector.dispose());
    }

    void releaseOfAButtonNeverPressedIsDropped() {
        QStringList log;
        LinuxInputInjector injector(x11Environment(), [&] { return std::make_unique<ScriptedBackend>(&log); });
        runTask(injector.refresh());
        runTask(injector.configure(ScreenSource(QStringLiteral("M"), QStringLiteral("M"))));
        log.clear();
        runTask(injector.inject(RemoteInput::button(1, false, 0, 0)));
        QCOMPARE(log.filter(QStringLiteral("button")), QStringList());
        runTask(injector.inject(RemoteInput::button(2, true, 0, 0)));
        runTask(injector.inject(RemoteInput::button(2, false, 0, 0)));
        runTask(injector.inject(RemoteInput::button(2, false, 0, 0)));
        QCOMPARE(log.filter(QStringLiteral("button")), (QStringList{"button 3 1", "button 3 0"}));
    }

    void scrollRemaindersCarryOver() {
        QStringList log;
        LinuxInputInjector injector(x11Environment(), [&] { return std::make_unique<ScriptedBackend>(&log); });
        runTask(injector.refresh());
        runTask(injector.configure(ScreenSource(QStringLiteral("M"), QStringLiteral("M"))));
        log.clear();
        // Four small pans of 5 pixels add up to one wheel step, sent on the fourth.
        for (int i = 0; i < 4; ++i) runTask(injector.inject(RemoteInput::scroll(0, 5, 0, 0)));
        QCOMPARE(log.filter(QStringLiteral("button")), (QStringList{"button 5 1", "button 5 0"}));
        log.clear();
        runTask(injector.inject(RemoteInput::scroll(-30, -10, 0, 0)));
        runTask(injector.inject(RemoteInput::scroll(-10, -10, 0, 0)));
        QCOMPARE(log.filter(QStringLiteral("button")),
                 (QStringList{"button 6 1", "button 6 0", "button 4 1", "button 4 0", "button 6 1", "button 6 0"}));
        // releaseAll resets the remainders: 15 more pixels send nothing.
        runTask(injector.releaseAll());
        log.clear();
        runTask(injector.inject(RemoteInput::scroll(0, 15, 0, 0)));
        QCOMPARE(log.filter(QStringLiteral("button")), QStringList());
    }

    void disposeClosesEvenWhenReleaseFails() {
        QStringList log;
        ScriptedBackend* backend = nullptr;
        LinuxInputInjector injector(x11Environment(), [&] {
            auto made = std::make_unique<ScriptedBackend>(&log);
            backend = made.get();
            return made;
        });
        runTask(injector.refresh());
        runTask(injector.configure(ScreenSource(QStringLiteral("M"), QStringLiteral("M"))));
        runTask(injector.inject(RemoteInput::key(kUsageLeftShift, true)));
        runTask(injector.inject(RemoteInput::key(kUsageA, true)));
        backend->failKeyRelease = true;
        log.clear();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(injector.releaseAll()));
        QCOMPARE(log, (QStringList{"key 38 0", "key 50 0", "flush"}));
        QCOMPARE(injector.heldKeycodes(), QList<int>{38}); // only what is still held
        log.clear();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(injector.dispose()));
        QCOMPARE(log.last(), QStringLiteral("close"));
        QVERIFY(!injector.canControl());
    }

    void unavailableReasons_data() {
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<bool>("wayland");
        QTest::newRow("Wayland mixed case") << "Wayland" << "" << true;
        QTest::newRow("wayland display set") << "" << "wayland-0" << true;
        QTest::newRow("empty wayland display") << "x11" << "" << false;
        QTest::newRow("tty") << "tty" << "" << false;
    }
    void unavailableReasons() {
        QFETCH(QString, sessionType);
        QFETCH(QString, waylandDisplay);
        QFETCH(bool, wayland);
        LinuxInputInjector::Environment env;
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), sessionType);
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay);
        QCOMPARE(LinuxInputInjector::isWaylandSession(env), wayland);
        int opened = 0;
        LinuxInputInjector injector(env, [&] {
            ++opened;
            return std::make_unique<X11FfiBackend>();
        });
        runTask(injector.refresh());
        QCOMPARE(opened, wayland ? 0 : 1);
        QCOMPARE(injector.canControl(), !wayland);
        if (wayland) {
            QCOMPARE(injector.unavailableReason(),
                     QStringLiteral("View only: Wayland blocks X11 remote input, including XWayland. Use an X11 login "
                                    "session for control; screen sharing can still use the system portal."));
        }
        runTask(injector.dispose());
    }

    void missingLibraryOrDisplayIsRecorded_data() {
        QTest::addColumn<bool>("missingLibrary");
        QTest::newRow("missing libXrandr") << true;
        QTest::newRow("no display") << false;
    }
    void missingLibraryOrDisplayIsRecorded() {
        QFETCH(bool, missingLibrary);
        const QByteArray display = qgetenv("DISPLAY");
        if (!missingLibrary) qunsetenv("DISPLAY");
        LinuxInputInjector injector(x11Environment(), [&] {
            X11FfiBackend::Libraries libraries;
            if (missingLibrary) libraries.randr = QStringLiteral("libXrandr-does-not-exist.so.9");
            return std::make_unique<X11FfiBackend>(libraries);
        });
        runTask(injector.refresh());
        qputenv("DISPLAY", display);
        QVERIFY(!injector.canControl());
        QCOMPARE(injector.unavailableReason(),
                 QStringLiteral("View only: X11/XTest input is unavailable. Check DISPLAY and install libX11, "
                                "libXtst and libXrandr (XRandR 1.5+)."));
        try {
            runTask(injector.configure(ScreenSource(QStringLiteral("LEFT"), QStringLiteral("LEFT"))));
            QFAIL("configure succeeded");
        } catch (const UserError& e) {
            QCOMPARE(e.message(), injector.unavailableReason());
        }
    }

    void configureFailsWithoutTheMonitor_data() {
        QTest::addColumn<QString>("monitor");
        QTest::addColumn<bool>("allOutside");
        QTest::newRow("unknown name") << "GONE" << false;
        // Every monitor outside the screen leaves an empty list, which is an answer, not a
        // failure: control stays available and configuring finds no monitor.
        QTest::newRow("no monitor inside the screen") << "OUTSIDE" << true;
    }
    void configureFailsWithoutTheMonitor() {
        QFETCH(QString, monitor);
        QFETCH(bool, allOutside);
        const auto restore = qScopeGuard([&] {
            if (allOutside) m_xvfb->setMonitors(twoMonitors());
        });
        if (allOutside) {
            m_xvfb->setMonitors({{monitor, QRect(1920, 0, 100, 100)}});
            X11FfiBackend backend;
            QVERIFY(backend.monitors().isEmpty());
        }
        LinuxInputInjector injector(x11Environment(), [] { return std::make_unique<X11FfiBackend>(); });
        runTask(injector.refresh());
        QVERIFY(injector.canControl());
        try {
            runTask(injector.configure(ScreenSource(monitor, monitor)));
            QFAIL("configure succeeded");
        } catch (const UserError& e) {
            QCOMPARE(e.message(), injector.failureMessage());
        }
        runTask(injector.dispose());
    }

private:
    static std::vector<testing::XvfbScreen::Monitor> twoMonitors() {
        return {{QStringLiteral("LEFT"), QRect(0, 0, 960, 1080)}, {QStringLiteral("RIGHT"), QRect(960, 0, 960, 1080)}};
    }

    std::unique_ptr<testing::XvfbScreen> m_xvfb;
    std::unique_ptr<testing::ScopedDisplayVariable> m_display;
};

QTEST_GUILESS_MAIN(TestX11Injector)
#include "tst_x11_injector.moc"
