// A desktop without a notification area (openbox alone): start-up says the tray could not be set
// up, the window stays shown and usable, minimising uses the taskbar, closing quits, and the
// sharing banner refuses to start without its tray.
#include "desktop_harness.h"
#include "desktop_session.h"
#include "platform/desktop/qt/quick_window_manager.h"
#include "task_runner.h"

#include <QApplication>
#include <QTest>

using namespace corvana;
using namespace corvana::testing;

namespace {
const QString trayFailed = QStringLiteral("The tray could not be set up. The app will stay accessible in its window.");
}

class TestDesktopWithoutTray : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowStaysUsableAndSaysWhy() {
        TempProfile profile;
        DesktopHarness h(profile);
        h.setStartMinimized(true); // cannot live in a tray that is not there
        DesktopService& service = h.start();
        runTask(service.initialize());
        QCOMPARE(service.lastError(), trayFailed);
        QVERIFY(!service.isTrayReady());
        QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
        QCOMPARE(h.window().size(), QSize(1120, 780));

        // Minimising goes to the taskbar, not out of sight for good.
        runTask(service.minimizeToTray());
        QVERIFY(waitUntil([&] { return h.window().windowStates().testFlag(Qt::WindowMinimized); }));
        runTask(service.show());
        QVERIFY(waitUntil([&] { return !h.window().windowStates().testFlag(Qt::WindowMinimized); }));
        QVERIFY(QTest::qWaitForWindowExposed(&h.window()));

        // No banner without its tray.
        try {
            runTask(service.beginHostSharing());
            QFAIL("sharing began without a tray");
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("The sharing indicator is not ready."));
        }
        QVERIFY(!service.isSharing());

        // Close requests were never taken over: closing closes.
        int closeRequests = 0;
        QObject::connect(&h.windowManager(), &WindowManager::closeRequested, &h.window(), [&] { ++closeRequests; });
        h.window().close();
        QVERIFY(waitUntil([&] { return !h.window().isVisible(); }));
        QCOMPARE(closeRequests, 0);
        QCOMPARE(service.lastError(), trayFailed);
    }
};

int main(int argc, char** argv) {
    DesktopSession session(DesktopSession::Tray::absent);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestDesktopWithoutTray test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_without_tray.moc"
