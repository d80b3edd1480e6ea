// SignalingService with the real corvana-signal process over loopback.
#include "models/device_id.h"
#include "platform/async/user_error.h"
#include "platform/storage/file_credential_store.h"
#include "platform/storage/json_file_preferences_store.h"
#include "services/settings/local_storage.h"
#include "services/signaling/device_key_store.h"
#include "services/signaling/reconnect_backoff.h"
#include "services/signaling/signaling_service.h"
#include "signal_server_launcher.h"
#include "signal_test_peer.h"
#include "task_runner.h"
#include "temp_profile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using corvana::SignalingService;
using corvana::SignalingStatus;
using corvana::testing::runTask;
using corvana::testing::SignalServerLauncher;
using corvana::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// One installation: its profile on disk, its storage and its signaling client.
struct Installation {
    // Only a reference: the profile must outlive the installation, and a second installation can
    // be built on the same files to play the next run of the app.
    corvana::testing::TempProfile& profile;
    corvana::LocalStorage storage;
    // Declared before service and read again each time the service asks for its settings.
    QString url;
    SignalingService service;
    std::vector<int> losses;
    // The fixed seed gives the same sequence of random numbers in every run.
    QRandomGenerator random{7};

    // The storage and the device key store each get their own FileCredentialStore on the same
    // credentials file. The lambdas capture this, so an Installation must stay where it was built.
    Installation(corvana::testing::TempProfile& p, QString serverUrl)
        : profile(p), storage(std::make_shared<corvana::JsonFilePreferencesStore>(p.preferencesFile()),
                              std::make_shared<corvana::FileCredentialStore>(p.credentialsFile())),
          url(std::move(serverUrl)),
          service(storage,
                  std::make_shared<corvana::DeviceKeyStore>(
                      std::make_shared<corvana::FileCredentialStore>(p.credentialsFile())),
                  [this] { return corvana::AppSettings(url); }) {
        // Records the loss count handed to the delay hook, then returns the delay of the real
        // ReconnectBackoff. Tests can therefore check the counting while the waiting stays as in
        // the app.
        service.setReconnectDelay([this](int lossesBefore) {
            losses.push_back(lossesBefore);
            return corvana::ReconnectBackoff::delay(lossesBefore, random);
        });
    }
    bool waitFor(SignalingStatus status, std::chrono::milliseconds limit = 10s) {
        return waitUntil([&] { return service.state().status() == status; }, limit);
    }
    // Empty until the service knows an ID, so two empty results would compare equal. The tests
    // wait for connected before they rely on it.
    QString id() const { return service.state().deviceId().value_or(QString()); }
};

// A missing file and invalid JSON both give an empty object. A caller that waits for a value can
// therefore keep calling this while the file is not there yet.
QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class TestSignalingClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registersStoresAndReclaims() {
        SignalServerLauncher server;
        QVERIFY(server.start());
        corvana::testing::TempProfile profile;
        QString first;
        {
            // The inner scope destroys this installation before the next one opens the same
            // profile, as when an app exits and is started again.
            Installation app(profile, server.url());
            app.service.connect();
            QVERIFY(app.waitFor(SignalingStatus::connected));
            first = app.id();
            QVERIFY(corvana::DeviceId::matchesPattern(first));
            // The status can turn connected before the ID has reached the disk, so the file is
            // checked until it holds the ID.
            QVERIFY(waitUntil([&] {
                return readJson(profile.preferencesFile()).value(corvana::LocalStorage::deviceIdKey(server.url())) ==
                       first;
            }));
            // The device key sits in the owner-only credential file, never in the preferences.
            const QJsonObject credentials = readJson(profile.credentialsFile());
            const QString key = credentials.value(corvana::DeviceKeyStore::keyName(server.url())).toString();
            // A missing key would read as an empty string and fail here, so the search below looks
            // for a real key.
            QCOMPARE(key.size(), 64);
            QFile preferences(profile.preferencesFile());
            QVERIFY(preferences.open(QIODevice::ReadOnly));
            QVERIFY(!preferences.readAll().contains(key.toLatin1()));
            // The masked bits must all be clear: mode 0600 passes, while 0640 would leave
            // ReadGroup set and fail.
            QCOMPARE(QFile(profile.credentialsFile()).permissions() &
                         (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup),
                     QFileDevice::Permissions());

            // Covers a deliberate disconnect within one run. The restart with a new service object
            // on the same files comes after it.
            runTask(app.service.disconnect());
            app.service.connect();
            QVERIFY(app.waitFor(SignalingStatus::connected));
            QCOMPARE(app.id(), first);
        }
        // The next run of the same installation gets its ID back; another installation cannot
        // take it even when it presents it.
        Installation again(profile, server.url());
        again.service.connect();
        QVERIFY(again.waitFor(SignalingStatus::connected));
        QCOMPARE(again.id(), first);

        corvana::testing::TempProfile otherProfile;
        Installation other(otherProfile, server.url());
        // Plants the first installation's ID in the other profile's preferences, but not its
        // device key. It has to be there before other connects.
        runTask(corvana::JsonFilePreferencesStore(otherProfile.preferencesFile())
                    .setString(corvana::LocalStorage::deviceIdKey(server.url()), first));
        // Frees the ID first. Otherwise the other installation could be refused merely because the
        // ID is in use, which would say nothing about the missing key.
        runTask(again.service.disconnect());
        other.service.connect();
        QVERIFY(other.waitFor(SignalingStatus::connected));
        QVERIFY(other.id() != first);
    }

    void reconnectsAfterServerRestart() {
        SignalServerLauncher server;
        QVERIFY(server.start());
        corvana::testing::TempProfile profile;
        Installation app(profile, server.url());
        app.service.connect();
        QVERIFY(app.waitFor(SignalingStatus::connected));
        const QString id = app.id();

        // The client has not asked to disconnect, so it must treat this as a loss and start
        // retrying, unlike after disconnect().
        server.kill();
        QVERIFY(app.waitFor(SignalingStatus::reconnecting));
        QCOMPARE(app.id(), id); // the last known ID stays shown
        QVERIFY(app.service.state().isError());
        QVERIFY(app.service.state().message().endsWith(QString::fromUtf8("Retrying automatically\u2026")));
        // Let a refused attempt or two happen, then bring the server back on the same port.
        QVERIFY(waitUntil([&] { return app.losses.size() >= 2; }, 10s));
        QVERIFY(server.start());
        // Longer than the default limit, because the next attempt starts only when the current
        // backoff delay has run out.
        QVERIFY(app.waitFor(SignalingStatus::connected, 30s));
        QCOMPARE(app.id(), id);
        // The count given to the delay hook must start at 0 and rise by one with each failure.
        // With three losses the vector is 0, 1, 2; a reset or a skipped count during the outage
        // would break the match.
        for (size_t i = 0; i < app.losses.size(); ++i) QCOMPARE(app.losses[i], int(i)); // 0, 1, 2 …
    }

    void turnCredentialsRenewedAheadOfExpiry() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CORVANA_TURN_SECRET"), QStringLiteral("test-secret"));
        SignalServerLauncher server({QStringLiteral("--turn-url"), QStringLiteral("turn:127.0.0.1:3478"),
                                     QStringLiteral("--turn-ttl"), QStringLiteral("3")},
                                    environment);
        QVERIFY(server.start());
        corvana::testing::TempProfile profile;
        Installation app(profile, server.url());
        app.service.connect();
        QVERIFY(app.waitFor(SignalingStatus::connected));
        const auto first = app.service.turnCredentials();
        QVERIFY(first);
        QCOMPARE(first->ttl(), 3);
        // The username ends in a colon and the device ID, which stay the same across renewals.
        // Only the part before them can differ, and the check below uses that to recognise a new
        // set.
        QVERIFY(first->username().endsWith(u':' + app.id()));

        // ttl 3 s: renewed 0.3 s before expiry, so a new set arrives before the old one lapses.
        QVERIFY(waitUntil([&] {
            const auto now = app.service.turnCredentials();
            return now && now->username() != first->username();
        }, 5s));
        QVERIFY(app.service.turnCredentials()->expiresAt() > first->expiresAt());

        // Concurrent callers share one renewal.
        std::optional<corvana::TurnCredentials> a, b;
        // The closure is kept in a named variable because a coroutine lambda reaches its captures
        // through the closure object, which must still exist when the coroutine resumes. For the
        // same reason a and b are declared outside it.
        auto call = [&](std::optional<corvana::TurnCredentials>& into) -> QCoro::Task<> {
            into = co_await app.service.refreshTurnCredentials();
        };
        // A QCoro task starts running as soon as it is called, so the first refresh is already
        // under way when the second one asks.
        auto ta = call(a);
        auto tb = call(b);
        QVERIFY(waitUntil([&] { return a && b; }));
        QCOMPARE(*a, *b);
        QCOMPARE(app.service.state().status(), SignalingStatus::connected);
    }

    void deeplyNestedMessageNeverCostsTheReceiverItsConnection_data() {
        QTest::addColumn<int>("levels");
        QTest::newRow("50000 levels") << 50000;
        QTest::newRow("100000 levels") << 100000;
    }
    void deeplyNestedMessageNeverCostsTheReceiverItsConnection() {
        QFETCH(int, levels);
        SignalServerLauncher server;
        QVERIFY(server.start());
        corvana::testing::TempProfile profile;
        Installation host(profile, server.url());
        std::vector<nlohmann::json> delivered;
        // Connected before the service is, so that no early message can be missed. Everything the
        // service passes on ends up in delivered.
        QObject::connect(&host.service, &SignalingService::message,
                         [&](const nlohmann::json& message) { delivered.push_back(message); });
        host.service.connect();
        QVERIFY(host.waitFor(SignalingStatus::connected));
        corvana::testing::SignalTestPeer viewer;
        QVERIFY(viewer.open(server.url()));
        QVERIFY(!viewer.registerDevice().isEmpty());

        const QString session = QStringLiteral("0123456789abcdef0123456789abcdef");
        // Assembled as text so that the viewer never has to build or serialise the nested value
        // itself. At 50000 levels the sdp is 50000 opening and 50000 closing brackets, which is
        // valid JSON 100000 characters long.
        viewer.sendText(QStringLiteral("{\"type\":\"offer\",\"targetId\":\"%1\",\"sessionId\":\"%2\",\"sdp\":%3%4}")
                            .arg(host.id(), session, QString(levels, u'['), QString(levels, u']')));
        // The sender is told that its message was refused, and the viewer's connection has to
        // survive that as well.
        const auto error = viewer.waitFor("error");
        QVERIFY(error);
        QCOMPARE(error->value("code", std::string()), std::string("INVALID_MESSAGE"));

        // This ordinary message follows the nested one on the same connection and marks the end of
        // the wait. Had the service passed the offer on first, delivered would start with it and
        // the checks below would fail.
        viewer.send(nlohmann::json{{"type", "bye"},
                                   {"targetId", host.id().toStdString()},
                                   {"sessionId", session.toStdString()},
                                   {"reason", "user_ended"}});
        QVERIFY(waitUntil([&] { return !delivered.empty(); }));
        QCOMPARE(delivered.size(), size_t(1));
        QCOMPARE(delivered[0].value("type", std::string()), std::string("bye"));
        QVERIFY(server.isRunning());
        QCOMPARE(host.service.state().status(), SignalingStatus::connected);
        // The status alone could hide a drop followed by a quick reconnect. An empty list shows
        // that the service never asked for a reconnect delay.
        QVERIFY(host.losses.empty());
        QVERIFY(!viewer.isClosed());
    }

    void disconnectStaysDisconnected() {
        SignalServerLauncher server;
        QVERIFY(server.start());
        corvana::testing::TempProfile profile;
        Installation app(profile, server.url());
        app.service.connect();
        QVERIFY(app.waitFor(SignalingStatus::connected));
        runTask(app.service.disconnect());
        QCOMPARE(app.service.state().status(), SignalingStatus::disconnected);
        QCOMPARE(app.service.state().message(), QStringLiteral("Disconnected from the signaling server."));
        // With no connection to ask over, the refresh must end in a UserError instead of leaving
        // its caller waiting.
        QVERIFY_THROWS_EXCEPTION(corvana::UserError, runTask(app.service.refreshTurnCredentials()));
        // Gives an unwanted retry time to show itself. The empty losses list then confirms that
        // none was even scheduled through the delay hook.
        QTest::qWait(1500);
        QCOMPARE(app.service.state().status(), SignalingStatus::disconnected);
        QVERIFY(app.losses.empty());
    }
};

// Runs the tests under a QCoreApplication, which provides the event loop for sockets and timers
// without needing a display.
QTEST_GUILESS_MAIN(TestSignalingClient)
#include "tst_signaling_client.moc"
