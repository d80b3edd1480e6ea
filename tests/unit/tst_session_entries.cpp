/*
 * Checks how AppContainer builds and connects the session objects. Each test creates a container
 * on a temporary profile, fetches objects through the provider methods and disposes of the
 * container when done. The tests cover object identity, the session password and the path of a
 * state change from the session service to the controller. No signaling connection is made, so a
 * connection request ends in a refusal, which serves as the observable change.
 */
#include "providers/app_container.h"
#include "services/input/host_capabilities_service.h"
#include "services/input/input_injector.h"
#include "services/media/media_stats_projection.h"
#include "services/media/webrtc_service.h"
#include "services/session/session_controller.h"
#include "services/session/session_password.h"
#include "services/session/session_service.h"
#include "task_runner.h"
#include "temp_profile.h"

#include <QTest>

using namespace corvana;

class TestSessionEntries : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Compares addresses, not values: a provider that built a new object on each call would split
    // the session state between its users.
    void entriesAreBuiltOnceAndShared() {
        testing::TempProfile profile;
        AppContainer container(profile.platformServices());
        SessionController& controller = container.sessionStateProvider();
        QCOMPARE(&container.sessionStateProvider(), &controller);
        QCOMPARE(&container.sessionServiceProvider(), &container.sessionServiceProvider());
        QCOMPARE(&container.webrtcServiceProvider(), &container.webrtcServiceProvider());
        QCOMPARE(container.inputInjectorProvider().get(), container.inputInjectorProvider().get());
        // The capabilities service must hold the same injector that the container hands out.
        QCOMPARE(&container.hostCapabilitiesProvider().injector(), container.inputInjectorProvider().get());
        QCOMPARE(container.inputInjectorProvider()->kind(), InjectorKind::x11);
        QCOMPARE(&container.mediaStatsProvider(), &container.mediaStatsProvider());
        QCOMPARE(controller.state().phase, SessionPhase::idle);
        container.dispose();
    }

    void passwordIsNewEachRunAndChangesAreSeen() {
        testing::TempProfile profile;
        AppContainer first(profile.platformServices());
        // Both containers use one profile, so a password stored in or derived from the profile
        // would come out equal and fail the check below.
        AppContainer second(profile.platformServices());
        const QString a = first.sessionPasswordProvider().value();
        QCOMPARE(a.size(), 12);
        QVERIFY(a != second.sessionPasswordProvider().value());
        // The session reads the current password when a request arrives, not a copy.
        first.sessionServiceProvider();
        // The service already exists at this point, so the new password must reach a running
        // service. Changing it with no request pending must leave the phase idle.
        first.sessionPasswordProvider().regenerate();
        QVERIFY(first.sessionPasswordProvider().value() != a);
        QCOMPARE(first.sessionServiceProvider().state().phase, SessionPhase::idle);
        first.dispose();
        second.dispose();
    }

    void controllerMirrorsTheService() {
        testing::TempProfile profile;
        AppContainer container(profile.platformServices());
        SessionController& controller = container.sessionStateProvider();
        int changes = 0;
        // Connected before the request, because the refusal is published during the call and the
        // count is checked right after it.
        QObject::connect(&controller, &SessionController::changed, [&] { ++changes; });
        // A request while signaling is not connected publishes a refusal.
        QVERIFY(!container.sessionServiceProvider().requestConnection(QStringLiteral("123456789"), QStringLiteral("x")));
        QCOMPARE(changes, 1);
        QCOMPARE(controller.message(), QStringLiteral("Wait for the signaling server to come online."));
        QVERIFY(controller.isError());
        container.dispose();
        // The service can still be called after dispose and still refuses, but the controller no
        // longer passes the change on.
        QVERIFY(!container.sessionServiceProvider().requestConnection(QStringLiteral("123456789"), QStringLiteral("x")));
        QCOMPARE(changes, 1); // disposed: no further notifications
    }
};

QTEST_GUILESS_MAIN(TestSessionEntries)
#include "tst_session_entries.moc"
