/*
 * Checks that the container builds its shared entries once and that loading the settings starts
 * signaling at the right moments. Each container test makes its own temporary profile and passes
 * the platform services from it to the container. The rule for when a change of settings requires
 * a start is tested apart, as a plain function of the previous and next state.
 */
#include "providers/app_container.h"
#include "services/settings/settings_controller.h"
#include "task_runner.h"
#include "temp_profile.h"

#include <QTest>

using corvana::AppSettings;
using corvana::AsyncValue;

class TestAppContainer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entriesAreCreatedOnceAndShared() {
        corvana::testing::TempProfile profile;
        corvana::AppContainer container(profile.platformServices());
        // Compares addresses, so a second object with equal contents would fail.
        QCOMPARE(&container.storageProvider(), &container.storageProvider());
        QCOMPARE(&container.settingsProvider(), &container.settingsProvider());
        QCOMPARE(container.serverScopeProvider().size(), 64);
    }

    void settingsLoadOnceAndStartSignalingOnce() {
        corvana::testing::TempProfile profile;
        corvana::AppContainer container(profile.platformServices());
        int connects = 0;
        // Installed before loading ends, so the callback has to come from the later change of
        // state.
        container.listenSettingsForSignaling([&] { ++connects; });
        QVERIFY(corvana::testing::waitUntil([&] { return container.settingsProvider().state().isAvailable(); }));
        // Keeps the event loop running a little longer, so that an unwanted second callback would
        // be counted.
        QTest::qWait(20);
        QCOMPARE(connects, 1);
        QCOMPARE(container.settingsProvider().state().value()->serverUrl(), AppSettings::defaultServerUrl());
        // A listener installed after loading fires at once with the available value.
        int late = 0;
        container.listenSettingsForSignaling([&] { ++late; });
        QCOMPARE(late, 1);
        container.dispose();
        // A second dispose() must do no harm.
        container.dispose();
    }

    // A start is needed only when settings become available with a URL that differs from the
    // previous one, or when none was available before.
    void signalingStartRule_data() {
        QTest::addColumn<int>("previous"); // 0 loading, 1 failed, 2 url A, 3 url B
        QTest::addColumn<int>("next");
        QTest::addColumn<bool>("start");
        QTest::newRow("loading to A") << 0 << 2 << true;
        QTest::newRow("failed to A") << 1 << 2 << true;
        QTest::newRow("A to A") << 2 << 2 << false;
        QTest::newRow("A to B") << 2 << 3 << true;
        QTest::newRow("A to loading") << 2 << 0 << false;
        QTest::newRow("loading to failed") << 0 << 1 << false;
    }
    void signalingStartRule() {
        QFETCH(int, previous);
        QFETCH(int, next);
        QFETCH(bool, start);
        // Builds a fresh value on each call, so "A to A" compares two separate objects by their
        // URL and not by identity.
        auto make = [](int kind) {
            switch (kind) {
            case 0: return AsyncValue<AppSettings>::loading();
            case 1: return AsyncValue<AppSettings>::failed(QStringLiteral("x"));
            case 2: return AsyncValue<AppSettings>::available(AppSettings(QStringLiteral("ws://a:1")));
            default: return AsyncValue<AppSettings>::available(AppSettings(QStringLiteral("ws://b:1")));
            }
        };
        QCOMPARE(corvana::settingsRequireSignalingStart(make(previous), make(next)), start);
    }
};

QTEST_GUILESS_MAIN(TestAppContainer)
#include "tst_app_container.moc"
