// The real corvana-signal process over loopback.
#include "models/signaling_protocol.h"
#include "models/turn_credentials.h"
#include "raw_websocket.h"
#include "signal_server_launcher.h"
#include "signal_test_peer.h"
#include "task_runner.h"

#include <QDateTime>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using corvana::testing::RawWebSocket;
using corvana::testing::SignalServerLauncher;
using corvana::testing::SignalTestPeer;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Runs the signaling server binary as a child process and checks it from outside, through its exit
// codes, its output, its data file and the WebSocket messages it sends. A typical test starts a
// server through the launcher, connects peers, registers them to obtain device IDs, then sends
// JSON session messages and inspects what reaches the other end. Registration comes first because
// the server refuses session messages from an unregistered connection. The tests share constants
// and helpers but no server or connection; those that change process-wide state, the umask and
// environment variables, put it back before checking results.
const QString kSession = QStringLiteral("0123456789abcdef0123456789abcdef");
// Two different device keys of 64 characters: in reclaimRules the first one owns an ID and the
// second one tries to take it.
const QString kKeyA = QString(64, u'a');
const QString kKeyB = QString(64, u'b');

// QCOMPARE wants the same type on both sides, and the json values are read as std::string.
std::string s(const QString& text) { return text.toStdString(); }

// Asks for no particular ID and offers no key, so the server picks the ID. RawWebSocket sends
// bytes, hence QByteArray rather than json.
QByteArray registerFrame() { return QByteArray::fromStdString(json{{"type", "register"}}.dump()); }
// Together with filler between them, head and tail form a valid JSON object of an unknown type,
// which the server ignores. frameCap uses them to reach an exact frame size.
const QByteArray kPadHead = QByteArrayLiteral("{\"type\":\"no_such_type\",\"pad\":\"");
const QByteArray kPadTail = QByteArrayLiteral("\"}");

// Holds the fields the session messages here have in common; callers add extras such as `sdp`
// afterwards. It sets no `fromId`, because the receiver is to see the one the server fills in.
json sessionMessage(const char* type, const QString& target, const QString& session = kSession) {
    return json{{"type", type}, {"targetId", s(target)}, {"sessionId", s(session)}};
}

// An offer to `target` whose `sdp` is `levels` arrays inside one another: 2 bytes a level.
QString deeplyNestedOffer(const QString& target, int levels) {
    // Two levels give `[[]]`. The message is assembled as text, so no json value of that depth has
    // to be built or dumped on the test's side.
    return QStringLiteral("{\"type\":\"offer\",\"targetId\":\"%1\",\"sessionId\":\"%2\",\"sdp\":%3%4}")
        .arg(target, kSession, QString(levels, u'['), QString(levels, u']'));
}

// Runs corvana-signal with `arguments` until it exits; its exit code and everything it printed.
std::pair<int, QString> runToExit(const QStringList& arguments) {
    QProcess process;
    // Merged channels put stderr into readAll() too, so a refusal is found whichever stream it is
    // printed on.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(SignalServerLauncher::binaryPath(), arguments);
    // A server that starts serving instead of refusing its arguments would never exit by itself.
    // It is killed and waited for, so that the QProcess is not destroyed while its child runs, and
    // -1 cannot be mistaken for the expected exit code 2. A binary that fails to start ends here
    // as well.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return {-1, QString()};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

} // namespace

// Qt Test runs the private slots as tests; one ending in `_data` fills the table for its namesake,
// which then runs once per row. A failed QVERIFY or QCOMPARE returns from the current function at
// once, so any state that must be restored has to be restored before the check.
class TestSignalServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Covers a default start, which succeeds without TURN, and two argument lists that must end
    // the process with exit code 2.
    void printsOneStartLineAndRejectsSecretOnCommandLine() {
        SignalServerLauncher server;
        QVERIFY(server.start());
        QCOMPARE(server.output().count(u'\n'), 1);
        QVERIFY(server.output().contains(QStringLiteral("TURN credentials off")));

        // Command-line arguments can be visible to other users in process listings. The secret is
        // passed in CORVANA_TURN_SECRET instead, as turnCredentialsFollowSharedSecretScheme does.
        QProcess bad;
        bad.start(SignalServerLauncher::binaryPath(), {QStringLiteral("--turn-secret"), QStringLiteral("x")});
        QVERIFY(bad.waitForFinished(5000));
        QCOMPARE(bad.exitCode(), 2);
        // The same QProcess can be started again because waitForFinished() has seen the first run
        // end; exitCode() then belongs to this second run.
        bad.start(SignalServerLauncher::binaryPath(), {QStringLiteral("--turn-url"), QStringLiteral("turn:h:3478")});
        QVERIFY(bad.waitForFinished(5000));
        QCOMPARE(bad.exitCode(), 2); // a TURN URL without a secret is refused
    }

    // Sends one message in each direction and checks what the server replaces, what it removes and
    // what it passes through unchanged.
    void routesWithRealSenderId() {
        SignalServerLauncher server;
        QVERIFY(server.start());
        SignalTestPeer viewer, host;
        QVERIFY(viewer.open(server.url()) && host.open(server.url()));
        const QString viewerId = viewer.registerDevice();
        const QString hostId = host.registerDevice();
        // The two IDs must differ, or the sender checks below could not tell the real sender from
        // the receiver.
        QVERIFY(!viewerId.isEmpty() && !hostId.isEmpty() && viewerId != hostId);

        json offer = sessionMessage("offer", hostId);
        offer["sdp"] = "v=0";
        // A made-up sender: the host must see the viewer's registered ID in its place.
        offer["fromId"] = "999999999";
        // This server runs without TURN, so a `turn` block reaching the host could only be this
        // one, supplied by the client.
        offer["turn"] = json{{"urls", {"turn:evil.example:3478"}}, {"username", "u"}, {"credential", "c"}, {"ttl", 9}};
        viewer.send(offer);
        const auto delivered = host.waitFor("offer");
        QVERIFY(delivered);
        QCOMPARE(delivered->value("fromId", std::string()), s(viewerId));
        QCOMPARE(delivered->value("sdp", std::string()), std::string("v=0"));
        QVERIFY(!delivered->contains("turn")); // only the server hands out relays

        json candidate = sessionMessage("candidate", viewerId);
        // An explicit null has to survive routing as a null. If the server dropped the key,
        // `at("candidate")` below would throw instead of returning a value.
        candidate["candidate"] = nullptr;
        host.send(candidate);
        const auto back = viewer.waitFor("candidate");
        QVERIFY(back);
        QCOMPARE(back->value("fromId", std::string()), s(hostId));
        QVERIFY(back->at("candidate").is_null());
    }

    // Follows one connection through a series of refusals; each must produce an error message and
    // leave the connection usable for the next step.
    void refusesUndeliverableAndUnregistered() {
        SignalServerLauncher server;
        QVERIFY(server.start());
        SignalTestPeer peer;
        QVERIFY(peer.open(server.url()));
        // The target is not connected either, yet the answer is about the sender: being
        // unregistered is reported ahead of an offline target.
        peer.send(sessionMessage("connect_request", QStringLiteral("123456789")));
        auto error = peer.waitFor("error");
        QVERIFY(error);
        QCOMPARE(error->value("code", std::string()), std::string("NOT_REGISTERED"));

        QVERIFY(!peer.registerDevice().isEmpty());
        // The identical message, now from a registered sender, gets as far as the target lookup.
        peer.send(sessionMessage("connect_request", QStringLiteral("123456789")));
        error = peer.waitFor("error");
        QVERIFY(error);
        QCOMPARE(error->value("code", std::string()), std::string("TARGET_OFFLINE"));
        // The error repeats the session, target and type of the request, so a client with several
        // requests open can tell which one failed.
        QCOMPARE(error->value("sessionId", std::string()), s(kSession));
        QCOMPARE(error->value("targetId", std::string()), std::string("123456789"));
        QCOMPARE(error->value("requestType", std::string()), std::string("connect_request"));
        QVERIFY(!error->value("message", std::string()).empty());

        // Well-formed JSON, but an array rather than an object. There is no session to read from
        // it, so the error must not name one.
        peer.sendText(QStringLiteral("[1,2]"));
        error = peer.waitFor("error");
        QVERIFY(error);
        QCOMPARE(error->value("code", std::string()), std::string("INVALID_MESSAGE"));
        QVERIFY(!error->contains("sessionId"));
        peer.send(json{{"type", "no_such_type"}}); // ignored
        // The unknown type gets no answer; this bye, sent to a target that is not connected, is
        // what draws the error awaited next.
        peer.send(sessionMessage("bye", QStringLiteral("123456789")));
        QVERIFY(peer.waitFor("error")); // the connection survived both
    }

    // Walks through ID ownership on one server, first without a key and then with one. The keyed
    // ID is carried across a restart, so the later steps depend on the earlier ones.
    void reclaimRules() {
        SignalServerLauncher server;
        QVERIFY(server.start());
        // Without a key: a free ID is granted, a held one is not, a malformed one never.
        QString unkeyed;
        {
            // `first` lives until the end of this block, so its ID is still held when `second`
            // asks for it.
            SignalTestPeer first;
            QVERIFY(first.open(server.url()));
            unkeyed = first.registerDevice();
            SignalTestPeer second;
            QVERIFY(second.open(server.url()));
            second.send(corvana::SignalingProtocol::registerMessage(unkeyed, std::nullopt));
            const auto error = second.waitFor("error");
            QVERIFY(error);
            QCOMPARE(error->value("code", std::string()), std::string("INVALID_ID"));
            QCOMPARE(error->value("requestType", std::string()), std::string("register"));
        }
        // Gives the server time to notice that `first` has gone. Until then the ID still counts as
        // held, and the request below could be refused.
        QTest::qWait(200);
        SignalTestPeer again;
        QVERIFY(again.open(server.url()));
        QCOMPARE(again.registerDevice(unkeyed), unkeyed);
        SignalTestPeer malformed;
        QVERIFY(malformed.open(server.url()));
        // Nine digits, but with a leading zero, which makes the ID malformed. It is sent by hand
        // because an error is expected instead of an ID.
        malformed.send(json{{"type", "register"}, {"id", "012345678"}});
        QVERIFY(malformed.waitFor("error"));

        // With a key: the ID belongs to that key, across restarts; the owner may take it over
        // from its own stale connection.
        QString keyed;
        {
            // `owner` stays connected while `takeover` registers the same ID with the same key.
            // The server has to grant the request and close the older connection.
            SignalTestPeer owner;
            QVERIFY(owner.open(server.url()));
            keyed = owner.registerDevice(std::nullopt, kKeyA);
            QVERIFY(!keyed.isEmpty());
            SignalTestPeer takeover;
            QVERIFY(takeover.open(server.url()));
            QCOMPARE(takeover.registerDevice(keyed, kKeyA), keyed);
            QVERIFY(owner.waitClosed());
        }
        // The restart ends the connections but keeps the data file, so from here on the ID is
        // protected by its stored binding alone.
        QCOMPARE(server.stop(), 0);
        QVERIFY(server.start());
        // An unreadable file yields empty bytes. Checking for the ID first catches that; the check
        // that the key is absent would pass on empty data.
        const QByteArray data = [&] {
            QFile file(server.dataFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QVERIFY(data.contains(keyed.toLatin1()));
        QVERIFY(!data.contains(kKeyA.toLatin1())); // only a hash of the key is kept
        // Masks out everything except the read bits for group and others, and expects none of them
        // to be set.
        QCOMPARE(QFile(server.dataFile()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());

        // Tries no key, then the wrong key. No connection holds the ID after the restart, so the
        // refusal must come from the binding rather than from the ID being in use.
        for (const std::optional<QString>& key : {std::optional<QString>(), std::optional<QString>(kKeyB)}) {
            SignalTestPeer thief;
            QVERIFY(thief.open(server.url()));
            thief.send(corvana::SignalingProtocol::registerMessage(keyed, key));
            const auto error = thief.waitFor("error");
            QVERIFY(error);
            QCOMPARE(error->value("code", std::string()), std::string("INVALID_ID"));
        }
        // The real key still works, so the refused attempts left the binding as it was.
        SignalTestPeer owner;
        QVERIFY(owner.open(server.url()));
        QCOMPARE(owner.registerDevice(keyed, kKeyA), keyed);
    }

    // Checks the credentials in the registration reply, in both halves of a session set-up and in
    // a renewal, by recomputing them from the shared secret.
    void turnCredentialsFollowSharedSecretScheme() {
        // Starts from the inherited environment, so the server keeps the usual variables and gains
        // just the secret.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QByteArray secret = "s3cret-value";
        environment.insert(QStringLiteral("CORVANA_TURN_SECRET"), QString::fromLatin1(secret));
        SignalServerLauncher server({QStringLiteral("--turn-url"), QStringLiteral("turn:127.0.0.1:3478?transport=udp"),
                                     QStringLiteral("--turn-ttl"), QStringLiteral("600")},
                                    environment);
        QVERIFY(server.start());
        SignalTestPeer viewer, host;
        QVERIFY(viewer.open(server.url()) && host.open(server.url()));
        // Registers by hand rather than through registerDevice(), which returns just the ID,
        // because the `turn` block of the reply is needed as well.
        viewer.send(corvana::SignalingProtocol::registerMessage(std::nullopt, std::nullopt));
        const auto registered = viewer.waitFor("registered");
        QVERIFY(registered && registered->contains("turn"));
        const QString viewerId = QString::fromStdString(registered->at("id").get<std::string>());
        const QString hostId = host.registerDevice();

        // The username is the expiry time and the device ID joined by a colon. With a ttl of 600,
        // credentials issued at second 1700000000 to 123456789 carry the username
        // `1700000600:123456789`. The device must be the one receiving the message, not its
        // sender.
        const auto check = [&](const json& turn, const QString& deviceId) {
            QVERIFY(corvana::TurnCredentials::fromJson(turn).has_value());
            QCOMPARE(turn.at("ttl").get<int>(), 600);
            const QString username = QString::fromStdString(turn.at("username").get<std::string>());
            const QStringList parts = username.split(u':');
            QCOMPARE(parts.size(), 2);
            QCOMPARE(parts[1], deviceId);
            // Five seconds of slack cover the time between the server issuing the credentials and
            // this check.
            QVERIFY(qAbs(parts[0].toLongLong() - (QDateTime::currentSecsSinceEpoch() + 600)) <= 5);
            // The password is the Base64 form of an HMAC-SHA1 over the whole username, keyed with
            // the secret. A relay knowing the secret can verify it without asking the signaling
            // server, and a changed expiry or ID no longer matches.
            const QByteArray expected =
                QMessageAuthenticationCode::hash(username.toUtf8(), secret, QCryptographicHash::Sha1).toBase64();
            QCOMPARE(QByteArray::fromStdString(turn.at("credential").get<std::string>()), expected);
        };
        check(registered->at("turn"), viewerId);

        json request = sessionMessage("connect_request", hostId);
        // A recognisable password, so the output can be searched for it at the end.
        request["password"] = "pw";
        viewer.send(request);
        const auto delivered = host.waitFor("connect_request");
        QVERIFY(delivered && delivered->contains("turn"));
        // The viewer sent this request, but the block is made out to the host, which receives it;
        // the accept below works the same way in the other direction.
        check(delivered->at("turn"), hostId);
        host.send(sessionMessage("accept", viewerId));
        const auto accepted = viewer.waitFor("accept");
        QVERIFY(accepted && accepted->contains("turn"));
        check(accepted->at("turn"), viewerId);

        // A second register on the connection renews: same ID, fresh credentials.
        viewer.send(json{{"type", "register"}});
        const auto renewed = viewer.waitFor("registered");
        QVERIFY(renewed);
        QCOMPARE(renewed->value("id", std::string()), s(viewerId));
        check(renewed->at("turn"), viewerId);

        // Stopping first means that the output searched below includes what the server prints
        // while shutting down.
        QCOMPARE(server.stop(), 0);
        QVERIFY(!server.output().contains(QString::fromLatin1(secret)));
        QVERIFY(!server.output().contains(QStringLiteral("pw")));
    }

    // When one side of a session disconnects without a word, the server has to write the bye for
    // it.
    void byeToSurvivorWhenPeerDrops() {
        SignalServerLauncher server;
        QVERIFY(server.start());
        SignalTestPeer viewer;
        QVERIFY(viewer.open(server.url()));
        const QString viewerId = viewer.registerDevice();
        // Declared outside the block because it is compared after the host object is gone.
        QString hostId;
        {
            SignalTestPeer host;
            QVERIFY(host.open(server.url()));
            hostId = host.registerDevice();
            viewer.send(sessionMessage("connect_request", hostId));
            // Waiting for delivery ensures the session exists before the host drops. Leaving the
            // block then destroys the host and its connection.
            QVERIFY(host.waitFor("connect_request"));
        }
        const auto bye = viewer.waitFor("bye");
        QVERIFY(bye);
        QCOMPARE(bye->value("reason", std::string()), std::string("peer_disconnected"));
        // The bye comes from the server but names the vanished host as its sender, so the viewer
        // can handle it like one sent by the host.
        QCOMPARE(bye->value("fromId", std::string()), s(hostId));
        QCOMPARE(bye->value("sessionId", std::string()), s(kSession));
        QCOMPARE(bye->value("targetId", std::string()), s(viewerId));
    }

    // Pairs a raw socket that leaves pings unanswered with a normal peer, using a heartbeat of 0.3
    // seconds to keep the test short.
    void heartbeatDropsSilentPeer() {
        SignalServerLauncher server({QStringLiteral("--heartbeat"), QStringLiteral("0.3")});
        QVERIFY(server.start());
        RawWebSocket silent;
        QVERIFY(silent.open(server.port()));
        silent.sendText(registerFrame());
        const auto reply = silent.readText();
        QVERIFY(reply);
        // The raw socket delivers plain text, so the assigned ID has to be parsed out of the
        // reply; the viewer needs it as its target.
        const QString silentId = QString::fromStdString(json::parse(reply->toStdString()).at("id").get<std::string>());

        SignalTestPeer viewer;
        QVERIFY(viewer.open(server.url()));
        viewer.registerDevice();
        // Opens a session with the silent peer, so that the viewer has to be told when that peer
        // is dropped.
        viewer.send(sessionMessage("connect_request", silentId));
        const auto bye = viewer.waitFor("bye", 5s);
        QVERIFY(bye);
        QCOMPARE(bye->value("reason", std::string()), std::string("heartbeat_timeout"));
        QCOMPARE(bye->value("fromId", std::string()), s(silentId));
        QVERIFY(silent.waitClosed());
        // 800 ms spans more than two heartbeats of 300 ms, enough for the viewer to be dropped too
        // if its answers did not count.
        QTest::qWait(800);
        QVERIFY(!viewer.isClosed()); // a peer that answers pings stays
    }

    // Lets one request run out and accepts another, with the timeout cut to half a second.
    void requestsExpireUnlessAccepted() {
        SignalServerLauncher server({QStringLiteral("--request-timeout"), QStringLiteral("0.5")});
        QVERIFY(server.start());
        SignalTestPeer viewer, host;
        QVERIFY(viewer.open(server.url()) && host.open(server.url()));
        const QString viewerId = viewer.registerDevice();
        const QString hostId = host.registerDevice();
        viewer.send(sessionMessage("connect_request", hostId));
        QVERIFY(host.waitFor("connect_request"));
        // Both ends are told about the expiry, and each bye names the other side as its sender.
        const auto toViewer = viewer.waitFor("bye");
        const auto toHost = host.waitFor("bye");
        QVERIFY(toViewer && toHost);
        QCOMPARE(toViewer->value("reason", std::string()), std::string("request_timeout"));
        QCOMPARE(toViewer->value("fromId", std::string()), s(hostId));
        QCOMPARE(toHost->value("fromId", std::string()), s(viewerId));

        // A new session ID keeps this request apart from the one that has just expired.
        const QString second = QStringLiteral("fedcba9876543210fedcba9876543210");
        viewer.send(sessionMessage("connect_request", hostId, second));
        QVERIFY(host.waitFor("connect_request"));
        host.send(sessionMessage("accept", viewerId, second));
        QVERIFY(viewer.waitFor("accept"));
        // 1500 ms is three times the request timeout, so an accept that failed to stop the timer
        // would show up as a bye.
        QVERIFY(!viewer.waitFor("bye", 1500ms)); // accepted sessions do not expire
    }

    // Compares two peers that share a session with one that has none when the server stops.
    void shutdownTellsSessions() {
        SignalServerLauncher server;
        QVERIFY(server.start());
        SignalTestPeer viewer, host, bystander;
        QVERIFY(viewer.open(server.url()) && host.open(server.url()) && bystander.open(server.url()));
        viewer.registerDevice();
        const QString hostId = host.registerDevice();
        bystander.registerDevice();
        viewer.send(sessionMessage("connect_request", hostId));
        QVERIFY(host.waitFor("connect_request"));
        // The request has not been accepted at this point; a pending session is enough for both
        // sides to be told.
        QCOMPARE(server.stop(), 0);
        for (SignalTestPeer* peer : {&viewer, &host}) {
            const auto bye = peer->waitFor("bye");
            QVERIFY(bye);
            QCOMPARE(bye->value("reason", std::string()), std::string("server_shutdown"));
            QVERIFY(peer->waitClosed());
            // 1001 is the WebSocket close code for an endpoint that is going away.
            QCOMPARE(int(peer->socket().closeCode()), 1001);
        }
        // Waiting for the close first means that a bye sent before it would have arrived. The
        // bystander has no session, so it is disconnected without one.
        QVERIFY(bystander.waitClosed());
        QVERIFY(!bystander.waitFor("bye", 100ms));
    }

    // Allows 5 messages a second with a burst of 5. The flooder sends 12 in quick succession: its
    // registration, one request and ten of an unknown type. Those ten draw no reply but still
    // count towards the limit.
    void rateLimitClosesWithError() {
        SignalServerLauncher server({QStringLiteral("--rate-limit"), QStringLiteral("5"), QStringLiteral("--rate-burst"),
                                     QStringLiteral("5")});
        QVERIFY(server.start());
        SignalTestPeer flooder, host;
        QVERIFY(flooder.open(server.url()) && host.open(server.url()));
        flooder.registerDevice();
        const QString hostId = host.registerDevice();
        // The session is opened before the flood, so the host has something to lose and must learn
        // why it ended.
        flooder.send(sessionMessage("connect_request", hostId));
        QVERIFY(host.waitFor("connect_request"));
        for (int i = 0; i < 10; ++i) flooder.send(json{{"type", "no_such_type"}});
        const auto error = flooder.waitFor("error");
        QVERIFY(error);
        QCOMPARE(error->value("code", std::string()), std::string("RATE_LIMITED"));
        QVERIFY(flooder.waitClosed());
        const auto bye = host.waitFor("bye");
        QVERIFY(bye);
        QCOMPARE(bye->value("reason", std::string()), std::string("rate_limited"));
    }

    // Even 100000 levels take 200000 bytes plus a short frame of text, below the 262144 bytes that
    // frameCap shows are accepted. The refusals are therefore about depth, not size; 33 levels are
    // just 66 bytes.
    void deeplyNestedMessageIsRefusedAndServerKeepsRouting_data() {
        QTest::addColumn<int>("levels");
        QTest::newRow("33 levels") << 33;
        QTest::newRow("50000 levels") << 50000;
        QTest::newRow("100000 levels") << 100000;
    }
    // Checks that the message is refused with an error and that the process and both connections
    // keep working afterwards.
    void deeplyNestedMessageIsRefusedAndServerKeepsRouting() {
        QFETCH(int, levels);
        SignalServerLauncher server;
        QVERIFY(server.start());
        SignalTestPeer viewer, host;
        QVERIFY(viewer.open(server.url()) && host.open(server.url()));
        viewer.registerDevice();
        const QString hostId = host.registerDevice();

        viewer.sendText(deeplyNestedOffer(hostId, levels));
        const auto error = viewer.waitFor("error");
        QVERIFY(error);
        QCOMPARE(error->value("code", std::string()), std::string("INVALID_MESSAGE"));
        // The text does contain a session ID, but the message is refused as a whole and none of
        // its fields is echoed.
        QVERIFY(!error->contains("sessionId"));

        // An ordinary offer in the same session. If the nested one had been forwarded, the host
        // would have received it first, with a different `sdp`.
        json offer = sessionMessage("offer", hostId);
        offer["sdp"] = "v=0";
        viewer.send(offer);
        const auto delivered = host.waitFor("offer");
        QVERIFY(delivered);
        QCOMPARE(delivered->value("sdp", std::string()), std::string("v=0")); // the deep one never arrived
        QVERIFY(server.isRunning());
        QVERIFY(!viewer.isClosed() && !host.isClosed());
    }

    // Two wildcard addresses and one specific network address, none of them loopback.
    void plainListenOnNetworkNeedsExplicitFlag_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("any IPv4") << QStringLiteral("0.0.0.0");
        QTest::newRow("any IPv6") << QStringLiteral("::");
        QTest::newRow("a LAN address") << QStringLiteral("192.168.1.20");
    }
    // The refusal must name the flag that would permit the address, and must come before the
    // server announces that it is listening.
    void plainListenOnNetworkNeedsExplicitFlag() {
        QFETCH(QString, address);
        QTemporaryDir dir;
        // Port 0 lets the system choose a free port, and the temporary folder keeps the device
        // data away from any real file.
        const QStringList common{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-file"),
                                 dir.filePath(QStringLiteral("ids.jsonl"))};
        const auto [code, output] = runToExit(QStringList{QStringLiteral("--listen"), address} + common);
        QCOMPARE(code, 2);
        QVERIFY2(output.contains(QStringLiteral("--insecure-listen")), qPrintable(output));
        QVERIFY(!output.contains(QStringLiteral("listening on")));
    }

    // The wildcard address refused in the previous test is accepted with the flag, but the server
    // has to print a warning and still serve clients.
    void insecureListenIsLoud() {
        SignalServerLauncher server({QStringLiteral("--listen"), QStringLiteral("0.0.0.0"),
                                     QStringLiteral("--insecure-listen")});
        QVERIFY(server.start());
        QVERIFY2(server.output().contains(QStringLiteral("WARNING: --insecure-listen")), qPrintable(server.output()));
        SignalTestPeer peer;
        QVERIFY(peer.open(server.url()));
        QVERIFY(!peer.registerDevice().isEmpty());

        // Any loopback address is this machine: no flag needed.
        SignalServerLauncher loopback({QStringLiteral("--listen"), QStringLiteral("127.0.0.2")});
        QVERIFY(loopback.start());
        QVERIFY(!loopback.output().contains(QStringLiteral("WARNING")));
    }

    // Checks that the server sets tight permissions itself rather than relying on the umask it
    // inherits. With 022, a plain create would typically give files 0644 and folders 0755; 0600
    // and 0700 are expected.
    void dataFileAndItsNewFoldersArePrivate() {
        QTemporaryDir dir;
        // Neither `new` nor `deeper` exists yet, so the server has to create both levels as well
        // as the file.
        const QString file = dir.filePath(QStringLiteral("new/deeper/device-ids.jsonl"));
        // The usual umask, which leaves new files and folders readable by everyone.
        const mode_t previous = ::umask(022);
        SignalServerLauncher server({QStringLiteral("--data-file"), file});
        // The child inherits the umask at launch, so it must be set before this call. The result
        // is kept and checked later, because a failing QVERIFY here would return with the test
        // process's umask still changed.
        const bool started = server.start();
        ::umask(previous);
        QVERIFY(started);
        // Qt also reports what the current user may do, in separate User flags. They are masked
        // out, leaving owner, group and others to compare.
        QCOMPARE(QFileInfo(file).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A folder needs the execute bit as well, since that is what allows entering it.
        const auto folder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        const auto user = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("new/deeper"))).permissions() & ~user, folder);
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("new"))).permissions() & ~user, folder);
    }

    // Checks that the launcher can find the server by itself when neither variable is set.
    void foundBesideTheBuildWithoutEnvironment() {
        const QByteArray buildDir = qgetenv("CORVANA_BUILD_DIR");
        const QByteArray explicitServer = qgetenv("CORVANA_SIGNAL_SERVER");
        QVERIFY(!buildDir.isEmpty()); // CTest sets it; this program sits in a folder below
        qunsetenv("CORVANA_BUILD_DIR");
        qunsetenv("CORVANA_SIGNAL_SERVER");
        // The lookup and the start both have to happen while the variables are unset. Their
        // results are stored and judged after the environment is restored, so a failure does not
        // affect later tests.
        const QString found = SignalServerLauncher::binaryPath();
        SignalServerLauncher server;
        const bool started = server.start();
        qputenv("CORVANA_BUILD_DIR", buildDir);
        // qgetenv() returns an empty value for an unset variable; in that case it stays unset.
        if (!explicitServer.isEmpty()) qputenv("CORVANA_SIGNAL_SERVER", explicitServer);
        // Canonical paths resolve symbolic links and `..`, so two spellings of the same file
        // compare equal.
        QCOMPARE(QFileInfo(found).canonicalFilePath(),
                 QFileInfo(QString::fromLocal8Bit(buildDir) + QStringLiteral("/corvana-signal")).canonicalFilePath());
        QVERIFY(started);
    }

    // The limit is inclusive: 262144 bytes (256 * 1024) pass, and one byte more ends the
    // connection.
    void frameCap_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("kept");
        QTest::newRow("262144 bytes") << 262144 << true;
        QTest::newRow("262145 bytes") << 262145 << false;
    }
    void frameCap() {
        QFETCH(int, bytes);
        QFETCH(bool, kept);
        SignalServerLauncher server;
        QVERIFY(server.start());
        RawWebSocket peer;
        QVERIFY(peer.open(server.port()));
        // Head and tail take 30 and 2 bytes, so the first row gets 262112 filler bytes and the
        // whole frame is exactly 262144 long.
        peer.sendText(kPadHead + QByteArray(bytes - kPadHead.size() - kPadTail.size(), 'a') + kPadTail);
        if (kept) {
            // The padded message gets no reply, so a registration on the same connection shows
            // that it is still being served.
            peer.sendText(registerFrame());
            const auto reply = peer.readText();
            QVERIFY(reply && reply->contains("registered"));
        } else {
            QVERIFY(peer.waitClosed());
            // 1009 is the WebSocket close code for a message that is too big.
            QCOMPARE(peer.closeCode(), 1009);
        }
    }
};

// Supplies main() with a QCoreApplication, which gives sockets and processes an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestSignalServer)
#include "tst_signal_server.moc"
