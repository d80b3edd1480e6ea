// What one hostile device can make the real corvana-signal hold or do: unread backlogs, echoed
// fields, tracked requests, floods aimed at a host, and per-address limits.
#include "models/signaling_protocol.h"
#include "raw_websocket.h"
#include "signal_server_launcher.h"
#include "signal_test_peer.h"
#include "task_runner.h"

// QCOMPARE on JSON values weighs every qCompare overload, the qfloat16 one included: that needs
// the complete type, which <QTest> alone only declares.
#include <QFloat16>
#include <QTest>

using corvana::testing::RawWebSocket;
using corvana::testing::SignalServerLauncher;
using corvana::testing::SignalTestPeer;
using corvana::testing::waitUntil;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const QString kOffline = QStringLiteral("123456789");
constexpr int kSmallBacklog = 524288;

std::string s(const QString& text) { return text.toStdString(); }

QString sessionNumber(int n) { return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0')); }

json sessionMessage(const char* type, const QString& target, const json& session) {
    return json{{"type", type}, {"targetId", s(target)}, {"sessionId", session}};
}

// Registers a raw connection and returns its ID.
QString registerRaw(RawWebSocket& socket) {
    socket.sendText(QByteArrayLiteral("{\"type\":\"register\"}"));
    const auto reply = socket.readText();
    if (!reply) return {};
    return QString::fromStdString(json::parse(reply->toStdString()).value("id", std::string()));
}

// Whether `watcher` is told that `target` is offline when it sends it something.
bool reportedOffline(SignalTestPeer& watcher, const QString& target, std::chrono::milliseconds limit) {
    watcher.received().clear();
    watcher.send(sessionMessage("candidate", target, s(sessionNumber(1))));
    const auto error = watcher.waitFor("error", limit);
    return error && error->value("code", std::string()) == "TARGET_OFFLINE";
}

bool hasError(SignalTestPeer& peer, const char* code) {
    for (const json& message : peer.received()) {
        if (message.value("type", std::string()) == "error" && message.value("code", std::string()) == code) return true;
    }
    return false;
}

} // namespace

class TestSignalServerLimits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Whatever piles up for a client that does not read - routed messages, its own errors, the
    // answers to its pings - is capped, and the client is dropped as too slow.
    void backlogCapDropsClientThatDoesNotRead_data() {
        QTest::addColumn<QString>("filler");
        QTest::newRow("messages routed to it") << QStringLiteral("routed");
        QTest::newRow("errors for its own messages") << QStringLiteral("errors");
        QTest::newRow("pongs for its own pings") << QStringLiteral("pongs");
    }
    void backlogCapDropsClientThatDoesNotRead() {
        QFETCH(QString, filler);
        SignalServerLauncher server({QStringLiteral("--max-backlog"), QString::number(kSmallBacklog),
                                     QStringLiteral("--rate-limit"), QStringLiteral("1000000"),
                                     QStringLiteral("--rate-burst"), QStringLiteral("1000000"),
                                     QStringLiteral("--address-rate-limit"), QStringLiteral("1000000"),
                                     QStringLiteral("--address-rate-burst"), QStringLiteral("1000000")});
        QVERIFY(server.start());
        RawWebSocket sink;
        QVERIFY(sink.open(server.port()));
        const QString sinkId = registerRaw(sink);
        QVERIFY(!sinkId.isEmpty());
        sink.stopReading();
        SignalTestPeer watcher;
        QVERIFY(watcher.open(server.url()));
        QVERIFY(!watcher.registerDevice().isEmpty());

        json offer = sessionMessage("offer", sinkId, s(sessionNumber(7)));
        offer["sdp"] = std::string(200000, 'v');
        const QByteArray erring = QByteArray::fromStdString(sessionMessage("offer", kOffline, s(sessionNumber(8))).dump());
        const QByteArray pingPayload(125, 'p');
        // At most 64 MB in all; the cap plus every kernel buffer on the way is far less.
        bool dropped = false;
        for (int round = 0; round < 64 && !dropped; ++round) {
            for (int i = 0; i < 5; ++i) {
                if (filler == u"routed") watcher.send(offer);
            }
            // A WebSocket peer may take only some frames of each read: small writes, so every
            // one of them is handled.
            for (int batch = 0; batch < 300; ++batch) {
                if (!sink.isOpen()) break;
                for (int i = 0; i < 16; ++i) {
                    if (filler == u"errors") sink.sendText(erring);
                    if (filler == u"pongs") sink.sendPing(pingPayload);
                }
                sink.flush();
            }
            dropped = reportedOffline(watcher, sinkId, 500ms);
        }
        const std::string lastSeen = watcher.received().empty() ? "nothing" : watcher.received().back().dump();
        QVERIFY2(dropped, qPrintable(QStringLiteral("sink open %1, %2 bytes not yet sent, watcher got %3; server: %4")
                                         .arg(sink.isOpen())
                                         .arg(sink.pendingBytes())
                                         .arg(QString::fromStdString(lastSeen), server.output())));
        // It first reads the megabytes the kernel still held for it.
        QVERIFY(sink.waitClosed(30s));
        QVERIFY2(server.output().contains(QStringLiteral("fell too far behind")), qPrintable(server.output()));
        QVERIFY(!watcher.isClosed()); // a client that reads is never dropped for the same traffic
    }

    // Pongs nobody asked for prove nothing: only the answer to the server's own ping keeps a
    // connection alive.
    void onlyTheAnswerToTheServersPingCounts_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("empty pongs") << QByteArray();
        QTest::newRow("pongs with a guessed payload") << QByteArray(8, '\0');
    }
    void onlyTheAnswerToTheServersPingCounts() {
        QFETCH(QByteArray, payload);
        SignalServerLauncher server({QStringLiteral("--heartbeat"), QStringLiteral("0.3")});
        QVERIFY(server.start());
        RawWebSocket liar;
        QVERIFY(liar.open(server.port()));
        QVERIFY(!registerRaw(liar).isEmpty());
        SignalTestPeer honest;
        QVERIFY(honest.open(server.url()));
        QVERIFY(!honest.registerDevice().isEmpty());
        bool closed = false;
        for (int i = 0; i < 100 && !closed; ++i) {
            liar.sendPong(payload);
            closed = liar.waitClosed(50ms);
        }
        QVERIFY(closed);
        QVERIFY(!honest.isClosed()); // QWebSocket answers the pings themselves
    }

    // A session ID is tracked and echoed only in its valid form, and no field comes back longer
    // than its valid form however long it was sent.
    void fieldsAreEchoedOnlyInTheirValidForm_data() {
        QTest::addColumn<QByteArray>("sessionIdJson");
        QTest::addColumn<bool>("echoed");
        const auto quoted = [](const std::string& text) { return QByteArray::fromStdString(json(text).dump()); };
        QTest::newRow("valid") << quoted(s(sessionNumber(42))) << true;
        QTest::newRow("upper case") << quoted(std::string(32, 'A')) << false;
        QTest::newRow("31 characters") << quoted(std::string(31, 'a')) << false;
        QTest::newRow("33 characters") << quoted(std::string(33, 'a')) << false;
        QTest::newRow("100 KB") << quoted(std::string(100000, 'a')) << false;
        QTest::newRow("a number") << QByteArray("12345") << false;
    }
    void fieldsAreEchoedOnlyInTheirValidForm() {
        QFETCH(QByteArray, sessionIdJson);
        QFETCH(bool, echoed);
        const json sessionId = json::parse(sessionIdJson.toStdString());
        SignalServerLauncher server;
        QVERIFY(server.start());
        SignalTestPeer anonymous, registered;
        QVERIFY(anonymous.open(server.url()) && registered.open(server.url()));
        QVERIFY(!registered.registerDevice().isEmpty());
        const json longTarget = std::string(100000, '1');

        const auto check = [&](SignalTestPeer& peer, const json& target, const char* code) {
            json message = sessionMessage("offer", QString(), sessionId);
            message["targetId"] = target;
            peer.send(message);
            const auto error = peer.waitFor("error");
            QVERIFY(error);
            QCOMPARE(error->value("code", std::string()), std::string(code));
            QCOMPARE(error->contains("sessionId"), echoed);
            if (echoed) QCOMPARE(error->at("sessionId"), sessionId);
            QVERIFY(error->dump().size() < 400);
        };
        check(anonymous, s(kOffline), "NOT_REGISTERED");
        check(anonymous, longTarget, "NOT_REGISTERED");
        check(registered, s(kOffline), "TARGET_OFFLINE");
        check(registered, longTarget, "INVALID_TARGET");
    }

    // A request with a malformed session ID still reaches the host (which answers it with
    // "invalid_request") but is not tracked: no bye follows it when the viewer goes.
    void malformedSessionIdIsDeliveredButNeverTracked() {
        SignalServerLauncher server;
        QVERIFY(server.start());
        SignalTestPeer host;
        QVERIFY(host.open(server.url()));
        const QString hostId = host.registerDevice();
        const std::string malformed(300, 'X');
        {
            SignalTestPeer viewer;
            QVERIFY(viewer.open(server.url()));
            QVERIFY(!viewer.registerDevice().isEmpty());
            viewer.send(sessionMessage("connect_request", hostId, malformed));
            const auto delivered = host.waitFor("connect_request");
            QVERIFY(delivered);
            QCOMPARE(delivered->value("sessionId", std::string()), malformed);
            viewer.send(sessionMessage("connect_request", hostId, s(sessionNumber(5))));
            QVERIFY(host.waitFor("connect_request"));
        }
        const auto bye = host.waitFor("bye");
        QVERIFY(bye);
        QCOMPARE(bye->value("sessionId", std::string()), s(sessionNumber(5)));
        // Every bye of that drop was written before the answer to this probe.
        host.send(sessionMessage("candidate", kOffline, s(sessionNumber(6))));
        QVERIFY(host.waitFor("error"));
        QVERIFY(!host.waitFor("bye", 0ms));
    }

    // One device cannot fill the server with open requests; ending one makes room again.
    void openRequestsPerDeviceAreCapped() {
        SignalServerLauncher server;
        QVERIFY(server.start());
        SignalTestPeer viewer, host;
        QVERIFY(viewer.open(server.url()) && host.open(server.url()));
        const QString viewerId = viewer.registerDevice();
        const QString hostId = host.registerDevice();
        constexpr int cap = 32;
        for (int i = 0; i < cap; ++i) {
            viewer.send(sessionMessage("connect_request", hostId, s(sessionNumber(i))));
            QVERIFY(host.waitFor("connect_request"));
        }
        viewer.send(sessionMessage("connect_request", hostId, s(sessionNumber(cap))));
        const auto refused = viewer.waitFor("error");
        QVERIFY(refused);
        QCOMPARE(refused->value("code", std::string()), std::string("TOO_MANY_REQUESTS"));
        QCOMPARE(refused->value("sessionId", std::string()), s(sessionNumber(cap)));
        QVERIFY(!viewer.isClosed());

        json reject = sessionMessage("reject", viewerId, s(sessionNumber(0)));
        reject["reason"] = "busy";
        host.send(reject);
        QVERIFY(viewer.waitFor("reject"));
        viewer.send(sessionMessage("connect_request", hostId, s(sessionNumber(cap))));
        const auto delivered = host.waitFor("connect_request");
        QVERIFY(delivered);
        QCOMPARE(delivered->value("sessionId", std::string()), s(sessionNumber(cap)));
    }

    // Requests a host must refuse cannot push it over its own rate limit: its answers to them
    // are not counted against it.
    void floodOfRequestsCannotGetHostRateLimited_data() {
        QTest::addColumn<bool>("wellFormed");
        QTest::newRow("well-formed session IDs, refused as busy") << true;
        QTest::newRow("malformed session IDs, refused as invalid") << false;
    }
    void floodOfRequestsCannotGetHostRateLimited() {
        QFETCH(bool, wellFormed);
        SignalServerLauncher server({QStringLiteral("--rate-limit"), QStringLiteral("0.5"),
                                     QStringLiteral("--rate-burst"), QStringLiteral("5")});
        QVERIFY(server.start());
        SignalTestPeer host;
        QVERIFY(host.open(server.url()));
        const QString hostId = host.registerDevice();
        constexpr int attackers = 8, each = 4;
        std::vector<std::unique_ptr<SignalTestPeer>> crowd;
        for (int a = 0; a < attackers; ++a) {
            crowd.push_back(std::make_unique<SignalTestPeer>());
            QVERIFY(crowd.back()->open(server.url()));
            QVERIFY(!crowd.back()->registerDevice().isEmpty());
            // Each attacker spends its whole budget on requests the host must refuse.
            for (int i = 0; i < each; ++i) {
                const json session = wellFormed ? json(s(sessionNumber(a * each + i))) : json("x");
                json request = sessionMessage("connect_request", hostId, session);
                request["password"] = "guess";
                crowd.back()->send(request);
                const auto delivered = host.waitFor("connect_request");
                QVERIFY(delivered);
                json reject{{"type", "reject"}, {"targetId", delivered->at("fromId")}};
                if (wellFormed) {
                    reject["sessionId"] = delivered->at("sessionId");
                    reject["reason"] = "busy";
                } else {
                    reject["reason"] = "invalid_request";
                }
                host.send(reject);
                QVERIFY(crowd.back()->waitFor("reject"));
            }
        }
        QVERIFY(!hasError(host, "RATE_LIMITED"));
        QVERIFY(!host.isClosed());
        // The host's own budget is untouched: it still reaches a device.
        host.send(sessionMessage("candidate", QString(), s(sessionNumber(1))));
        QVERIFY(host.waitFor("error"));
        QVERIFY(!host.isClosed());
    }

    // One address holds a bounded number of connections; a closed one frees its slot.
    void connectionsPerAddressAreCapped() {
        SignalServerLauncher server({QStringLiteral("--max-connections-per-address"), QStringLiteral("3")});
        QVERIFY(server.start());
        std::vector<std::unique_ptr<SignalTestPeer>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::make_unique<SignalTestPeer>());
            QVERIFY(held.back()->open(server.url()));
            QVERIFY(!held.back()->registerDevice().isEmpty());
        }
        RawWebSocket extra;
        QVERIFY(extra.open(server.port()));
        QVERIFY(extra.waitClosed());
        QCOMPARE(extra.closeCode(), 1013);

        held.front()->socket().close();
        QVERIFY(held.front()->waitClosed());
        // The server frees the slot once it has seen the close; retry until it has.
        bool admitted = false;
        for (int attempt = 0; attempt < 50 && !admitted; ++attempt) {
            SignalTestPeer again;
            admitted = again.open(server.url()) && !again.registerDevice().isEmpty();
        }
        QVERIFY(admitted);
    }

    // The devices of one address share a message budget: many connections do not multiply it.
    void messagesPerAddressAreCapped() {
        SignalServerLauncher server({QStringLiteral("--address-rate-limit"), QStringLiteral("0.5"),
                                     QStringLiteral("--address-rate-burst"), QStringLiteral("12")});
        QVERIFY(server.start());
        SignalTestPeer quiet, loud;
        QVERIFY(quiet.open(server.url()) && loud.open(server.url()));
        QVERIFY(!quiet.registerDevice().isEmpty() && !loud.registerDevice().isEmpty());
        // Each connection is far below its own limit (50 a second, 100 at once).
        for (int i = 0; i < 20; ++i) loud.send(json{{"type", "no_such_type"}});
        const auto error = loud.waitFor("error");
        QVERIFY(error);
        QCOMPARE(error->value("code", std::string()), std::string("RATE_LIMITED"));
        QVERIFY(loud.waitClosed());
    }

    // A connection that never registers is closed at the deadline; one that did stays.
    void unregisteredConnectionsAreClosedAtTheDeadline() {
        SignalServerLauncher server({QStringLiteral("--register-timeout"), QStringLiteral("3")});
        QVERIFY(server.start());
        RawWebSocket idle;
        QVERIFY(idle.open(server.port()));
        SignalTestPeer registered;
        QVERIFY(registered.open(server.url()));
        QVERIFY(!registered.registerDevice().isEmpty());
        RawWebSocket later;
        QVERIFY(later.open(server.port()));
        QVERIFY(idle.waitClosed(15s));
        QCOMPARE(idle.closeCode(), 1008);
        // Deadlines fall due in connection order: once the later one has, the registered
        // connection's deadline has passed too.
        QVERIFY(later.waitClosed(15s));
        registered.send(sessionMessage("candidate", kOffline, s(sessionNumber(1))));
        QVERIFY(registered.waitFor("error"));
        QVERIFY(!registered.isClosed());
    }
};

QTEST_GUILESS_MAIN(TestSignalServerLimits)
#include "tst_signal_server_limits.moc"
