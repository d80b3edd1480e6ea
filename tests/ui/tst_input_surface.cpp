#include "features/viewer/input_surface_state.h"
#include "features/viewer/native_key_usage.h"
#include "features/viewer/remote_input_surface.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QtGui/qpa/qwindowsysteminterface.h>

using namespace corvana;
using Kind = InputSurfaceState::PointerKind;

namespace {

class ManualTimer final : public OneShotTimer {
public:
    bool active = false;
    void start(int) override { active = true; }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    void elapse() {
        if (!active) return;
        active = false;
        fire();
    }
};

// Reals to six significant digits, always with a decimal point, so layout rounding does not
// show; integers and booleans as on the wire.
QString format(const nlohmann::ordered_json& value) {
    if (!value.is_number_float()) return QString::fromStdString(value.dump());
    QString text = QString::number(value.get<double>(), 'g', 6);
    if (!text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
    return text;
}

// A 1000 × 600 surface showing a 1920 × 1080 video: drawn at 1000 × 562.5, letterboxed by
// 18.75 px bars above and below.
struct Rig {
    QStringList sent;
    ManualTimer* timer = nullptr;
    std::unique_ptr<InputSurfaceState> state;

    Rig() {
        auto manual = std::make_unique<ManualTimer>();
        timer = manual.get();
        state = std::make_unique<InputSurfaceState>(
            [this](const RemoteInput& input) {
                QString text = input.event();
                for (const auto& [key, value] : input.fields().items())
                    text += QStringLiteral(" %1=%2").arg(QString::fromStdString(key), format(value));
                sent << text;
            },
            std::move(manual));
        state->setSurfaceSize({1000, 600});
        state->setVideoSize({1920, 1080});
        state->setEnabled(true);
    }
    void activate() {
        state->setFocused(true);
        sent.clear();
    }
};

// Keys and clicks travel the whole platform path (window system interface → QGuiApplication
// → QQuickWindow → item), as keys typed by a person do.
struct WindowRig {
    QQuickWindow window;
    RemoteInputSurface surface{window.contentItem()};
    QStringList sent;

    WindowRig() {
        window.resize(1000, 600);
        surface.setSize({1000, 600});
        surface.setVideoSize({1920, 1080});
        surface.setControlEnabled(true);
        surface.setKeyTable(RemoteInputSurface::KeyTable::xkb);
        surface.setInputSink([this](const RemoteInput& input) {
            QString text = input.event();
            for (const auto& [key, value] : input.fields().items())
                if (key == "usage" || key == "down" || key == "button")
                    text += QStringLiteral(" %1=%2").arg(QString::fromStdString(key), format(value));
            sent << text;
        });
        window.show();
    }
    // An X11 keycode as the xcb platform reports it in nativeScanCode.
    void key(bool down, int xKeycode, Qt::Key key) {
        QWindowSystemInterface::handleExtendedKeyEvent(&window, down ? QEvent::KeyPress : QEvent::KeyRelease,
                                                       key, {}, quint32(xKeycode), 0, 0);
        QCoreApplication::processEvents();
    }
    void click(QPoint at) {
        QTest::mousePress(&window, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&window, Qt::LeftButton, {}, at);
    }
};

} // namespace

class TestInputSurface : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mapping_data() {
        QTest::addColumn<QPointF>("local");
        QTest::addColumn<bool>("clamp");
        QTest::addColumn<bool>("hasPoint");
        QTest::addColumn<QPointF>("remote");
        QTest::newRow("top-left edge inclusive") << QPointF(0, 18.75) << false << true << QPointF(0, 0);
        QTest::newRow("centre") << QPointF(500, 300) << false << true << QPointF(0.5, 0.5);
        QTest::newRow("right edge exclusive") << QPointF(1000, 300) << false << false << QPointF();
        QTest::newRow("bottom edge exclusive") << QPointF(500, 581.25) << false << false << QPointF();
        QTest::newRow("letterbox bar") << QPointF(500, 5) << false << false << QPointF();
        QTest::newRow("bar clamped") << QPointF(500, 5) << true << true << QPointF(0.5, 0);
        QTest::newRow("outside clamped") << QPointF(1200, 700) << true << true << QPointF(1, 1);
    }
    void mapping() {
        QFETCH(QPointF, local);
        QFETCH(bool, clamp);
        QFETCH(bool, hasPoint);
        QFETCH(QPointF, remote);
        const auto point = InputSurfaceState::mapToRemote(local, {1000, 600}, {1920, 1080}, clamp);
        QCOMPARE(point.has_value(), hasPoint);
        if (hasPoint) QCOMPARE(*point, remote);
        QVERIFY(!InputSurfaceState::mapToRemote({1, 1}, {1000, 600}, {0, 0}, true).has_value());
        QVERIFY(!InputSurfaceState::mapToRemote({1, 1}, {0, 600}, {1920, 1080}, true).has_value());
    }

    void letterboxClickSendsNothingAndTakesNoFocus() {
        Rig rig;
        QVERIFY(!rig.state->pointerEvent(Kind::down, {500, 5}, 1));
        QVERIFY(rig.sent.isEmpty());
        QCOMPARE(rig.state->heldButtons(), 0);
    }

    void firstClickIsDeliveredBeforeFocus() {
        Rig rig;
        QVERIFY(rig.state->pointerEvent(Kind::down, {500, 300}, 1));
        QCOMPARE(rig.sent, QStringList{"button button=1 down=true x=0.5 y=0.5"});
        // Moves before focus arrives are not sent.
        rig.state->pointerEvent(Kind::move, {600, 300}, 1);
        QCOMPARE(rig.sent.size(), 1);
    }

    void dragLeavingTheVideoIsClamped() {
        Rig rig;
        rig.activate();
        rig.state->pointerEvent(Kind::down, {500, 300}, 1);
        rig.state->pointerEvent(Kind::move, {1500, 300}, 1);
        rig.timer->elapse();
        rig.state->pointerEvent(Kind::up, {1500, -40}, 0);
        QCOMPARE(rig.sent, (QStringList{"button button=1 down=true x=0.5 y=0.5", "move x=1.0 y=0.5",
                                        "button button=1 down=false x=1.0 y=0.0"}));
    }

    void twoButtonsInOneEventPrimaryFirst() {
        Rig rig;
        rig.activate();
        rig.state->pointerEvent(Kind::down, {500, 300}, 0x3);
        rig.state->pointerEvent(Kind::up, {500, 300}, 0x0);
        QCOMPARE(rig.sent, (QStringList{"button button=1 down=true x=0.5 y=0.5",
                                        "button button=2 down=true x=0.5 y=0.5",
                                        "button button=1 down=false x=0.5 y=0.5",
                                        "button button=2 down=false x=0.5 y=0.5"}));
    }

    void movesAreThrottledWithTheLastPositionSent() {
        Rig rig;
        rig.activate();
        // One second of continuous movement, one event per millisecond, 16 ms timer windows.
        int virtualMs = 0;
        for (int ms = 0; ms < 1000; ++ms) {
            rig.state->pointerEvent(Kind::hover, {100 + ms * 0.5, 300}, 0);
            if (++virtualMs % 16 == 0) rig.timer->elapse();
        }
        rig.timer->elapse();
        rig.timer->elapse();
        QVERIFY2(rig.sent.size() >= 60 && rig.sent.size() <= 64, qPrintable(QString::number(rig.sent.size())));
        QCOMPARE(rig.sent.last(), QStringLiteral("move x=0.5995 y=0.5"));
    }

    void buttonChangeDropsPendingMove() {
        Rig rig;
        rig.activate();
        rig.state->pointerEvent(Kind::hover, {100, 300}, 0);
        rig.state->pointerEvent(Kind::hover, {200, 300}, 0); // pending
        rig.state->pointerEvent(Kind::down, {300, 300}, 1);
        rig.timer->elapse();
        QCOMPARE(rig.sent, (QStringList{"move x=0.1 y=0.5", "button button=1 down=true x=0.3 y=0.5"}));
    }

    void wheelAndPan() {
        Rig rig;
        rig.activate();
        rig.state->wheel({500, 5}, 0, 20); // in the bar: nothing
        rig.state->trackpadPan(3, 4);      // no pointer point yet: nothing
        rig.state->wheel({500, 300}, 0, 5000);
        rig.state->pointerEvent(Kind::hover, {250, 300}, 0);
        rig.state->trackpadPan(-10, 2000);
        QCOMPARE(rig.sent, (QStringList{"scroll dx=0.0 dy=1200.0 x=0.5 y=0.5", "move x=0.25 y=0.5",
                                        "scroll dx=10.0 dy=-1200.0 x=0.25 y=0.5"}));
    }

    void keys_data() {
        QTest::addColumn<QString>("script"); // d<usage> down, u<usage> up, r repeat-down, s synthesised
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("down up") << "d4 u4" << QStringList{"key usage=458756 down=true", "key usage=458756 down=false"};
        QTest::newRow("auto-repeat") << "d4 d4 d4 u4"
                                     << QStringList{"key usage=458756 down=true", "key usage=458756 down=true",
                                                    "key usage=458756 down=true", "key usage=458756 down=false"};
        QTest::newRow("up without down") << "u4" << QStringList{};
        QTest::newRow("outside range swallowed") << "d1 u1" << QStringList{};
        QTest::newRow("synthesised releases") << "d4 s4" << QStringList{"key usage=458756 down=true", "release"};
    }
    void keys() {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        Rig rig;
        rig.activate();
        for (const QString& step : script.split(u' ')) {
            const int usage = 0x70000 + step.mid(1).toInt();
            const auto outcome = rig.state->key(false, false, usage, step[0] == u'u', step[0] == u's');
            QCOMPARE(outcome, InputSurfaceState::KeyOutcome::handled);
        }
        QCOMPARE(rig.sent, expected);
    }

    void f11AndEscapeInFullscreen() {
        Rig rig;
        rig.activate();
        rig.state->key(false, false, 0x70004, false, false);
        QCOMPARE(rig.state->key(true, false, 0x70044, false, false), InputSurfaceState::KeyOutcome::unhandled);
        QCOMPARE(rig.sent, (QStringList{"key usage=458756 down=true", "release"}));
        rig.sent.clear();
        // Escape outside full screen goes to the host.
        QCOMPARE(rig.state->key(false, true, 0x70029, false, false), InputSurfaceState::KeyOutcome::handled);
        rig.state->setFullscreen(true);
        QCOMPARE(rig.state->key(false, true, 0x70029, false, false), InputSurfaceState::KeyOutcome::unhandled);
        QCOMPARE(rig.sent, (QStringList{"key usage=458793 down=true", "release"}));
    }

    void losingFocusReleasesOnce() {
        Rig rig;
        rig.activate();
        rig.state->key(false, false, 0x70004, false, false);
        rig.state->setFocused(false); // switched to another application
        rig.state->setFocused(true);
        rig.state->setFocused(false); // again, nothing held
        QCOMPARE(rig.sent, (QStringList{"key usage=458756 down=true", "release"}));
        QCOMPARE(rig.state->key(false, false, 0x70004, false, false), InputSurfaceState::KeyOutcome::unhandled);
    }

    void disablingReleases() {
        Rig rig;
        rig.activate();
        rig.state->pointerEvent(Kind::down, {500, 300}, 4);
        rig.state->setEnabled(false);
        rig.state->pointerEvent(Kind::down, {500, 300}, 1);
        QCOMPARE(rig.sent, (QStringList{"button button=3 down=true x=0.5 y=0.5", "release"}));
    }

    void cursorRule() {
        Rig rig;
        rig.state->setHideLocalCursor(true);
        rig.state->hoverEntered({500, 300});
        QVERIFY(!rig.state->cursorHidden()); // control enabled but not clicked into yet
        rig.state->setFocused(true);
        QVERIFY(rig.state->cursorHidden());
        rig.state->hoverEntered({500, 5});
        QVERIFY(!rig.state->cursorHidden()); // over the bar
        rig.state->setEnabled(false);
        rig.state->hoverEntered({500, 300});
        QVERIFY(rig.state->cursorHidden()); // view only
        rig.state->hoverLeft();
        QVERIFY(!rig.state->cursorHidden());
    }

    void nativeKeyTables_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("usage");
        QTest::newRow("x11 A") << false << 38 << 0x70004;
        QTest::newRow("x11 Return") << false << 36 << 0x70028;
        QTest::newRow("x11 Up") << false << 111 << 0x70052;
        QTest::newRow("x11 Right Alt") << false << 108 << 0x700E6;
        QTest::newRow("x11 ISO key") << false << 94 << 0x70064;
        QTest::newRow("x11 backslash") << false << 51 << 0x70031;
        QTest::newRow("win A") << true << 0x1E << 0x70004;
        QTest::newRow("win Up extended") << true << 0x148 << 0x70052;
        QTest::newRow("win keypad 8") << true << 0x48 << 0x70060;
        QTest::newRow("win Pause") << true << 0x45 << 0x70048;
        QTest::newRow("win Num Lock") << true << 0x145 << 0x70053;
        QTest::newRow("win Right Ctrl") << true << 0x11D << 0x700E4;
    }
    void nativeKeyTables() {
        QFETCH(bool, windows);
        QFETCH(int, code);
        QFETCH(int, usage);
        const auto found = windows ? usageFromWindowsScanCode(code) : usageFromXkbKeycode(code);
        QCOMPARE(found.value_or(-1), usage);
    }

    void realKeysReachTheHost() {
        WindowRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.click({500, 300}); // takes focus
        QVERIFY(rig.surface.hasActiveFocus());
        rig.sent.clear();
        rig.key(true, 38, Qt::Key_A);
        rig.key(false, 38, Qt::Key_A);
        rig.key(true, 36, Qt::Key_Return);
        rig.key(false, 36, Qt::Key_Return);
        QCOMPARE(rig.sent, (QStringList{"key usage=458756 down=true", "key usage=458756 down=false",
                                        "key usage=458792 down=true", "key usage=458792 down=false"}));
    }

    void shiftHeldAcrossClicks() {
        WindowRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.click({500, 300});
        rig.sent.clear();
        rig.key(true, 50, Qt::Key_Shift);
        rig.click({500, 300});
        rig.click({500, 300});
        rig.key(false, 50, Qt::Key_Shift);
        QCOMPARE(rig.sent, (QStringList{"key usage=458977 down=true", "button button=1 down=true",
                                        "button button=1 down=false", "button button=1 down=true",
                                        "button button=1 down=false", "key usage=458977 down=false"}));
    }

    void wheelOverLetterboxIsPassedOn() {
        WindowRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.click({500, 300});
        rig.sent.clear();
        const QPoint global = rig.window.mapToGlobal(QPoint(500, 5));
        QWheelEvent bar(QPointF(500, 5), global, {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&rig.surface, &bar);
        QVERIFY(!bar.isAccepted());
        QWheelEvent video(QPointF(500, 300), global, {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(&rig.surface, &video);
        QVERIFY(video.isAccepted());
        QCOMPARE(rig.sent, QStringList{"scroll"});
    }

    void viewOnlyHoverHidesTheCursor() {
        WindowRig rig;
        rig.surface.setControlEnabled(false);
        rig.surface.setHideLocalCursor(true);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        QTest::mouseMove(&rig.window, QPoint(500, 5)); // enters over the bar
        QTRY_VERIFY(rig.surface.isUnderMouse());
        QVERIFY(!rig.surface.state().cursorHidden());
        QTest::mouseMove(&rig.window, QPoint(500, 300)); // onto the video
        QTRY_VERIFY(rig.surface.state().cursorHidden());
        QTest::mouseMove(&rig.window, QPoint(500, 5));
        QTRY_VERIFY(!rig.surface.state().cursorHidden());
        QVERIFY(rig.sent.isEmpty());
    }

    void accessibleName() {
        // Qt Quick's accessibility comes with its QML module, as in the app.
        QQmlEngine engine;
        QQmlComponent quick(&engine);
        quick.setData("import QtQuick\nItem {}", QUrl());
        std::unique_ptr<QObject> item(quick.create());
        QVERIFY2(item, qPrintable(quick.errorString()));
        QQuickWindow window;
        RemoteInputSurface surface(window.contentItem());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&surface);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Remote screen input"));
    }

    void itemDeliversMouseEvents() {
        QQuickWindow window;
        window.resize(1000, 600);
        RemoteInputSurface surface(window.contentItem());
        surface.setSize({1000, 600});
        surface.setVideoSize({1920, 1080});
        surface.setControlEnabled(true);
        QStringList sent;
        surface.setInputSink([&](const RemoteInput& input) { sent << input.event(); });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(500, 5)); // letterbox
        QVERIFY(sent.isEmpty());
        QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(500, 300));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(500, 300));
        QCOMPARE(sent, (QStringList{"button", "button"}));
        QVERIFY(surface.hasActiveFocus());
    }
};

QTEST_MAIN(TestInputSurface)
#include "tst_input_surface.moc"
