#include "providers/app_container.h"
#include "services/signaling/signaling_controller.h"
#include "services/signaling/signaling_service.h"
#include "task_runner.h"
#include "temp_profile.h"

#include <QTest>

using corvana::SignalingStatus;

class TestSignalingEntries : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void connectsOnceWithoutAnyScreen() {
        corvana::testing::TempProfile profile;
        corvana::AppContainer container(profile.platformServices());
        corvana::SignalingService& service = container.signalingServiceProvider();
        QCOMPARE(&container.signalingServiceProvider(), &service);
        // The settings may already be loaded when the entry is built (then the connection has
        // started by now) or arrive a moment later; either way it starts exactly once.
        int connects = service.state().status() == SignalingStatus::disconnected ? 0 : 1;
        QObject::connect(&service, &corvana::SignalingService::changed, [&] {
            if (service.state().status() == SignalingStatus::connecting) ++connects;
        });
        // Nobody reads the state: the settings load alone starts the connection.
        QVERIFY(corvana::testing::waitUntil([&] { return connects > 0; }));
        QTest::qWait(200);
        QCOMPARE(connects, 1);
        container.dispose();
    }

    void controllerMirrorsTheService() {
        corvana::testing::TempProfile profile;
        corvana::AppContainer container(profile.platformServices());
        corvana::SignalingController& controller = container.signalingStateProvider();
        QCOMPARE(&container.signalingStateProvider(), &controller);
        int changes = 0;
        QObject::connect(&controller, &corvana::SignalingController::changed, [&] { ++changes; });
        QVERIFY(corvana::testing::waitUntil([&] { return changes >= 1; }));
        QCOMPARE(controller.state(), container.signalingServiceProvider().state());
        QCOMPARE(controller.message(), container.signalingServiceProvider().state().message());
        container.dispose(); // unsubscribes and disposes the service
        const int before = changes;
        container.signalingServiceProvider().connect();
        QTest::qWait(50);
        QCOMPARE(changes, before);
    }
};

QTEST_GUILESS_MAIN(TestSignalingEntries)
#include "tst_signaling_entries.moc"
