// SignalingService against a scripted, misbehaving server inside the test.
#include "models/signaling_protocol.h"
#include "platform/async/user_error.h"
#include "platform/storage/secure_credential_store.h"
#include "services/settings/app_storage.h"
#include "services/signaling/device_key_store.h"
#include "services/signaling/signaling_service.h"
#include "task_runner.h"

#include <QCryptographicHash>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
// QCOMPARE on JSON values weighs every qCompare overload, the qfloat16 one included: that needs
// the complete type, which <QTest> alone only declares.
#include <QFloat16>
#include <QTest>

#include <map>

using corvana::SignalingService;
using corvana::SignalingState;
using corvana::SignalingStatus;
using corvana::testing::runTask;
using corvana::testing::waitUntil;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Suffix of the state messages that accompany a scheduled reconnection; tests append it to the
// bare problem text. The ellipsis is outside Latin-1, hence fromUtf8.
const QString kRetry = QString::fromUtf8(" Retrying automatically\u2026");

// Device-ID storage in memory that can fail or hang on demand.
class MemoryStorage final : public corvana::AppStorage {
public:
    // Shared with MemoryCredentialStore. Data-driven tests carry a mode through QFETCH as an int
    // and cast it back, which spares registering the enum as a metatype.
    enum class Mode { works, fails, hangs };
    std::optional<QString> stored;
    Mode readMode = Mode::works;
    Mode saveMode = Mode::works;

    // Plain defaults are enough here, because Client hands the service its settings, URL included,
    // through a callback of its own.
    QCoro::Task<corvana::AppSettings> loadSettings() override { co_return corvana::AppSettings(); }
    QCoro::Task<std::optional<QString>> loadDeviceId(QString) override {
        // The mode is looked at when the call is made, so a test can switch it between two
        // attempts of the service. With `fails` the exception leaves through this co_await and
        // reaches whoever awaits the task.
        co_await act(readMode);
        std::optional<QString> value = stored; // `co_return stored;` would move it out (GCC 12)
        co_return value;
    }
    QCoro::Task<> saveDeviceId(QString, QString id) override {
        co_await act(saveMode);
        // Assigned after the co_await, so a failing save leaves the earlier ID in place and a
        // hanging one changes nothing for 60 s.
        stored = id;
    }

private:
    // `works` falls through both conditions and completes at once. `hangs` does finish in the end,
    // but 60 s lies far beyond the 200 ms storage limit that the tests using it set.
    static QCoro::Task<> act(Mode mode) {
        if (mode == Mode::fails) throw std::runtime_error("storage broken");
        if (mode == Mode::hangs) co_await corvana::testing::sleep(60s);
    }
};

// The secure credential store in memory; reads can fail or hang on demand.
class MemoryCredentialStore final : public corvana::SecureCredentialStore {
public:
    std::map<QString, QString> values;
    MemoryStorage::Mode readMode = MemoryStorage::Mode::works;
    // Counts attempts, not successes: it is raised before the mode is looked at, so failing and
    // hanging reads are included. Zero therefore proves that the store was not consulted through
    // read().
    int reads = 0;

    QCoro::Task<> remove(QString key) override {
        values.erase(key);
        co_return;
    }
    QCoro::Task<std::optional<QString>> read(QString key) override {
        ++reads;
        if (readMode == MemoryStorage::Mode::fails) throw std::runtime_error("credential store locked");
        if (readMode == MemoryStorage::Mode::hangs) co_await corvana::testing::sleep(60s);
        std::optional<QString> value;
        // An unknown key yields an empty optional and not an exception, which keeps "no key yet"
        // distinct from "the store cannot be read".
        if (const auto it = values.find(key); it != values.end()) value = it->second;
        co_return value;
    }
    QCoro::Task<> write(QString key, QString value) override {
        values[key] = value;
        co_return;
    }
};

// A WebSocket server whose replies each test scripts. By default it registers every device as
// 123456789 (or the ID it presents) with `turn` when set.
class ScriptedServer {
public:
    // Declared first and so destroyed last. The accepted sockets are its children and are deleted
    // with it, after the vectors below have gone; the destructor cuts their signals for that
    // reason.
    QWebSocketServer server{QStringLiteral("scripted"), QWebSocketServer::NonSecureMode};
    std::vector<QWebSocket*> sockets;
    std::vector<json> received;
    // In the order in which connections ended, over all sockets, so an index here need not match
    // an index in `sockets`.
    std::vector<int> closeCodes;
    std::optional<json> turn;
    std::function<bool(QWebSocket*, const json&)> script; // true when it handled the message

    // Port 0 lets the system pick a free port, which url() then reads back. Tests can run side by
    // side without agreeing on numbers.
    explicit ScriptedServer(const QHostAddress& address = QHostAddress::LocalHost) {
        server.listen(address, 0);
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket* socket = server.nextPendingConnection()) {
                sockets.push_back(socket);
                // 4 MiB for what the client sends. The 262144 limit that some tests probe concerns
                // the opposite direction and is the client's own.
                socket->setMaxAllowedIncomingMessageSize(4 * 1024 * 1024);
                QObject::connect(socket, &QWebSocket::textMessageReceived, [this, socket](const QString& text) {
                    // With exceptions switched off, text that is not JSON becomes a discarded
                    // value instead of throwing inside a slot.
                    const json message = json::parse(text.toStdString(), nullptr, false);
                    // Recorded before the script runs, so registers() already counts the message
                    // in hand. A script testing `registers() < 2` lets the first registration pass
                    // (count 1) and catches the first renewal (count 2).
                    received.push_back(message);
                    if (script && script(socket, message)) return;
                    // Reached when there is no script or it returned false. Messages of other
                    // types, such as a `bye`, are recorded and get no answer.
                    if (message.value("type", std::string()) == "register") {
                        // Echoes the presented ID: a client that sends 555666777 gets 555666777
                        // back, one that sends none gets 123456789.
                        json reply{{"type", "registered"}, {"id", message.value("id", std::string("123456789"))}};
                        if (turn) reply["turn"] = *turn;
                        send(socket, reply);
                    }
                });
                QObject::connect(socket, &QWebSocket::disconnected,
                                 [this, socket] { closeCodes.push_back(int(socket->closeCode())); });
            }
        });
    }
    ~ScriptedServer() {
        // Sockets report their end while the server's members are already gone.
        for (QWebSocket* socket : sockets) QObject::disconnect(socket, nullptr, nullptr, nullptr);
    }
    QString url() const {
        return QStringLiteral("ws://%1:%2").arg(server.serverAddress().toString()).arg(server.serverPort());
    }
    static void send(QWebSocket* socket, const json& message) {
        socket->sendTextMessage(QString::fromStdString(message.dump()));
    }
    QWebSocket* last() const { return sockets.empty() ? nullptr : sockets.back(); }
    // Counts over all connections, so both reconnections and TURN renewals add to it; a renewal is
    // a `register` message too.
    int registers() const {
        return int(std::count_if(received.begin(), received.end(),
                                 [](const json& m) { return m.value("type", std::string()) == "register"; }));
    }
};

// The service under test with everything it publishes recorded.
struct Client {
    // Storage and URL stand before the service because its constructor takes the one and its
    // settings callback reads the other. Member order makes them exist before the service and
    // outlive it.
    MemoryStorage storage;
    QString url;
    SignalingService service;
    std::vector<SignalingState> states;
    std::vector<json> messages;
    std::vector<int> losses; // lossesBefore of each reconnection delay asked for
    // Read afresh whenever the service asks for a delay, so tests may set it after construction.
    // Those that inspect the reconnecting state use 10 s, longer than the 5 s that the waits below
    // allow, so that no new attempt overwrites the message first.
    std::chrono::milliseconds reconnectDelay{50};

    // Without a key store the service registers without a `deviceKey`. The callbacks set up here
    // capture `this`, so a Client has to stay where it was built.
    explicit Client(QString serverUrl, SignalingService::Timing timing = {},
                    std::shared_ptr<corvana::DeviceKeyStore> keys = nullptr)
        : url(std::move(serverUrl)),
          service(storage, std::move(keys), [this] { return corvana::AppSettings(url); }) {
        service.setTiming(timing);
        service.setReconnectDelay([this](int lossesBefore) {
            losses.push_back(lossesBefore);
            return reconnectDelay;
        });
        // Stores a copy of the state at each change. Tests can then check the order of steps and
        // texts that were replaced long before the wait ended.
        QObject::connect(&service, &SignalingService::changed, [this] { states.push_back(service.state()); });
        QObject::connect(&service, &SignalingService::message, [this](const json& m) { messages.push_back(m); });
    }
    // Does not await the task returned by connect() but polls the published state. The same helper
    // can thus wait for an intermediate or failed status as well as for `connected`. Returns false
    // if the status is not seen within 5 s.
    bool connectAndWait(SignalingStatus status = SignalingStatus::connected) {
        service.connect();
        return waitUntil([&] { return service.state().status() == status; }, 5s);
    }
    bool waitFor(SignalingStatus status, std::chrono::milliseconds limit = 5s) {
        return waitUntil([&] { return service.state().status() == status; }, limit);
    }
    // Searches the whole history, for messages that a later state has already replaced by the time
    // the test looks.
    bool sawMessage(const QString& text) const {
        return std::any_of(states.begin(), states.end(), [&](const SignalingState& s) { return s.message() == text; });
    }
};

// A TURN set in the form the client accepts, with the lifetime in seconds left to the caller. The
// inner braces around the URL make `urls` an array with one element.
json turnSet(qint64 ttl) {
    return json{{"urls", {"turn:relay.example.com:3478?transport=udp"}},
                {"username", "1700000000:123456789"},
                {"credential", "c2VjcmV0"},
                {"ttl", ttl}};
}

// Answers the WebSocket upgrade by hand and then never says anything again, pings included.
class SilentServer {
public:
    QTcpServer server;
    SilentServer() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [socket] {
                const QByteArray request = socket->readAll();
                // Data without the key header is ignored and the handler stays connected, so the
                // answer goes out once a chunk containing the header arrives.
                const int at = request.indexOf("Sec-WebSocket-Key: ");
                if (at < 0) return;
                // 19 is the length of "Sec-WebSocket-Key: " including the blank, so the value
                // starts at `at + 19` and runs to the end of that header line.
                const QByteArray key = request.mid(at + 19, request.indexOf("\r\n", at) - at - 19);
                // The WebSocket handshake demands the Base64 form of the SHA-1 over the client's
                // key followed by this fixed GUID. With any other value the client would reject
                // the upgrade, and the tests would see a failure to open instead of a silent
                // connection.
                const QByteArray accept =
                    QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
                        .toBase64();
                socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: " +
                              accept + "\r\n\r\n");
                // From here on incoming frames are neither read nor answered. The TCP connection
                // stays open, so the client can notice the silence only through its own timers.
                QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            });
        });
    }
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort()); }
};

// Accepts TCP connections and answers anything with a fixed reply (or nothing).
class CannedHttpServer {
public:
    QTcpServer server;
    // The reply is captured by value because the handlers outlive the constructor's argument. An
    // empty one gives a server that accepts the connection and leaves the request unanswered.
    explicit CannedHttpServer(QByteArray reply) {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this, reply] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [socket, reply] {
                // The request is thrown away unread, whatever it holds. That is what lets a TLS
                // greeting be answered with plain HTTP text.
                socket->readAll();
                if (!reply.isEmpty()) socket->write(reply);
            });
        });
    }
    quint16 port() const { return server.serverPort(); }
};

} // namespace

// Each private slot is one test, and a slot with the suffix `_data` supplies the rows for its
// namesake. Every test builds its own server and client, with the server first, so the client is
// destroyed while the server still exists.
class TestSignalingScriptedServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registersForwardsAndSends() {
        ScriptedServer server;
        Client client(server.url());
        // Sending without a connection returns false, and the message is dropped, not queued:
        // further down the server has received exactly two messages, the registration and the
        // later `bye` with a reason.
        QVERIFY(!client.service.send(json{{"type", "bye"}}));
        QVERIFY(client.connectAndWait());
        const SignalingState& state = client.service.state();
        QCOMPARE(state.message(), QStringLiteral("Online and ready for connection requests."));
        QCOMPARE(state.deviceId(), std::optional<QString>(QStringLiteral("123456789")));
        QVERIFY(!state.isError());
        // The service may report `connected` while the save is still under way, so the stored
        // value has to be waited for.
        QVERIFY(waitUntil([&] { return client.storage.stored.has_value(); }));
        QCOMPARE(client.storage.stored, std::optional<QString>(QStringLiteral("123456789")));
        // Compared as a whole object: with nothing stored and no key store, the registration must
        // carry neither `id` nor `deviceKey`.
        QCOMPARE(server.received.front(), json({{"type", "register"}}));
        QCOMPARE(client.states.at(0).status(), SignalingStatus::connecting);
        QCOMPARE(client.states.at(0).message(), QString::fromUtf8("Connecting to your server\u2026"));
        QCOMPARE(client.states.at(1).status(), SignalingStatus::registering);
        QCOMPARE(client.states.at(1).message(), QString::fromUtf8("Registering this device\u2026"));

        // No `turn` in the reply: connected without credentials.
        QVERIFY(!client.service.turnCredentials());
        // Asking for fresh credentials when the server offers none ends with an empty result and
        // not with an exception.
        QVERIFY(!runTask(client.service.freshTurnCredentials()));

        ScriptedServer::send(server.last(), json{{"type", "offer"}, {"sessionId", "s"}, {"sdp", "v=0"}});
        QVERIFY(waitUntil([&] { return client.messages.size() == 1; }));
        QCOMPARE(client.messages[0].value("sdp", std::string()), std::string("v=0"));
        QVERIFY(client.service.send(json{{"type", "bye"}, {"reason", "user_ended"}}));
        QVERIFY(waitUntil([&] { return server.received.size() == 2; }));
        QCOMPARE(server.received[1].value("reason", std::string()), std::string("user_ended"));
    }

    void reclaimsStoredId() {
        ScriptedServer server;
        Client client(server.url());
        client.storage.stored = QStringLiteral("555666777");
        QVERIFY(client.connectAndWait());
        QCOMPARE(server.received.front().value("id", std::string()), std::string("555666777"));
        // The second state is `registering`: the stored ID is already shown there, before the
        // server has confirmed it.
        QCOMPARE(client.states.at(1).deviceId(), std::optional<QString>(QStringLiteral("555666777")));
    }

    void lossesAfterConnected_data() {
        QTest::addColumn<QString>("reply"); // sent by the server once the client is connected
        QTest::addColumn<QString>("problem");
        QTest::newRow("unexpected registered")
            << "{\"type\":\"registered\",\"id\":\"123456789\"}"
            << "The server sent an unexpected registration reply. Reconnecting safely.";
        QTest::newRow("rate limited") << "{\"type\":\"error\",\"code\":\"RATE_LIMITED\"}"
                                      << "The server limited this connection. Wait briefly before retrying.";
        // 262143 blanks plus two braces make 262145 characters, one more than the limit. The text
        // is valid JSON without a `type`, which at a normal size would be called unreadable and
        // keep the connection; size alone makes the difference.
        QTest::newRow("262145 characters")
            << QString(262145 - 2, u' ').prepend(u'{').append(u'}')
            << "The server sent a message that is too large. Check the server version.";
        // U+20AC takes three bytes in UTF-8, so 87382 of them make 262146 bytes although the
        // QString is only 87382 long. The row fails if the limit is measured in characters instead
        // of encoded bytes.
        QTest::newRow("262146 UTF-8 bytes")
            << QString(87382, QChar(0x20AC))
            << "The server sent a message that is too large. Check the server version.";
    }
    void lossesAfterConnected() {
        QFETCH(QString, reply);
        QFETCH(QString, problem);
        ScriptedServer server;
        Client client(server.url());
        client.reconnectDelay = 10s;
        QVERIFY(client.connectAndWait());
        server.last()->sendTextMessage(reply);
        QVERIFY(client.waitFor(SignalingStatus::reconnecting));
        QCOMPARE(client.service.state().message(), problem + kRetry);
        QVERIFY(client.service.state().isError());
        // The loss does not clear the ID from the published state, so it stays available while the
        // client waits to reconnect.
        QCOMPARE(client.service.state().deviceId(), std::optional<QString>(QStringLiteral("123456789")));
        QVERIFY(waitUntil([&] { return !server.closeCodes.empty(); }));
        // 1001 is the WebSocket code for "going away". Seeing it shows that the client closed the
        // connection with a close frame and did not just drop the socket.
        QCOMPARE(server.closeCodes.front(), 1001);
    }

    void frameOfExactlyTheLimitIsAccepted() {
        ScriptedServer server;
        Client client(server.url());
        QVERIFY(client.connectAndWait());
        const QString head = QStringLiteral("{\"type\":\"note\",\"pad\":\"");
        // The head has 22 characters and the closing quote and brace 2, so 262120 letters fill the
        // frame to 262144. All of it is ASCII, which makes characters and UTF-8 bytes the same
        // number.
        const QString frame = head + QString(262144 - head.size() - 2, u'a') + QStringLiteral("\"}");
        QCOMPARE(frame.size(), 262144);
        server.last()->sendTextMessage(frame);
        // The type `note` appears nowhere else in these tests; it is still forwarded, so the
        // service does not filter out types it has no use for itself.
        QVERIFY(waitUntil([&] { return client.messages.size() == 1; }));
        QCOMPARE(client.service.state().status(), SignalingStatus::connected);
    }

    void invalidRegistrations_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("problem");
        const QString badId = QStringLiteral("The server returned an invalid device ID.");
        const QString badTurn =
            QStringLiteral("The server returned invalid TURN credentials. Check the server configuration.");
        QTest::newRow("eight digits") << "{\"type\":\"registered\",\"id\":\"12345678\"}" << badId;
        QTest::newRow("leading zero") << "{\"type\":\"registered\",\"id\":\"012345678\"}" << badId;
        // The digits are right but the JSON type is not: an ID must be a string.
        QTest::newRow("number") << "{\"type\":\"registered\",\"id\":123456789}" << badId;
        QTest::newRow("missing") << "{\"type\":\"registered\"}" << badId;
        // The doubled backslash leaves a JSON escape in the reply, so the parsed ID is nine digits
        // and a line feed. A regular expression ending in a bare `$` would accept it, because `$`
        // also matches before a final newline.
        QTest::newRow("trailing newline") << "{\"type\":\"registered\",\"id\":\"123456789\\n\"}" << badId;
        const QString prefix = QStringLiteral("{\"type\":\"registered\",\"id\":\"123456789\",\"turn\":");
        // Wraps a `turn` value in an otherwise valid registration and closes the outer brace, so
        // that the TURN part alone can be the reason for a refusal.
        const auto turn = [&](const QString& body) { return prefix + body + u'}'; };
        const QString good = QStringLiteral("\"username\":\"u\",\"credential\":\"c\",\"ttl\":600");
        QTest::newRow("transport tls") << turn("{\"urls\":[\"turn:h:3478?transport=tls\"]," + good + "}") << badTurn;
        QTest::newRow("second parameter")
            << turn("{\"urls\":[\"turn:h:3478?transport=udp&x=1\"]," + good + "}") << badTurn;
        QTest::newRow("user info") << turn("{\"urls\":[\"turn:u@h:3478\"]," + good + "}") << badTurn;
        QTest::newRow("path") << turn("{\"urls\":[\"turn:h:3478/p\"]," + good + "}") << badTurn;
        // The first URL is acceptable, the second has the wrong scheme. The whole set is refused;
        // the bad entry is not just filtered out.
        QTest::newRow("one bad among good")
            << turn("{\"urls\":[\"turn:h:3478\",\"stun:h:3478\"]," + good + "}") << badTurn;
        QTest::newRow("no urls") << turn("{\"urls\":[]," + good + "}") << badTurn;
        // Nine copies of an entry that has nothing wrong in itself, so it is their number that is
        // refused.
        QTest::newRow("nine urls")
            << turn("{\"urls\":[" + QStringList(9, QStringLiteral("\"turn:h\"")).join(u',') + "]," + good + "}")
            << badTurn;
        QTest::newRow("empty username")
            << turn("{\"urls\":[\"turn:h\"],\"username\":\"\",\"credential\":\"c\",\"ttl\":600}") << badTurn;
        QTest::newRow("long credential")
            << turn("{\"urls\":[\"turn:h\"],\"username\":\"u\",\"credential\":\"" + QString(513, u'c') +
                    "\",\"ttl\":600}")
            << badTurn;
        QTest::newRow("ttl zero") << turn("{\"urls\":[\"turn:h\"],\"username\":\"u\",\"credential\":\"c\",\"ttl\":0}")
                                  << badTurn;
        // 2147483648 is 2^31, one more than a signed 32-bit integer can hold.
        QTest::newRow("ttl too big")
            << turn("{\"urls\":[\"turn:h\"],\"username\":\"u\",\"credential\":\"c\",\"ttl\":2147483648}") << badTurn;
        QTest::newRow("ttl text")
            << turn("{\"urls\":[\"turn:h\"],\"username\":\"u\",\"credential\":\"c\",\"ttl\":\"600\"}") << badTurn;
        QTest::newRow("ttl fraction")
            << turn("{\"urls\":[\"turn:h\"],\"username\":\"u\",\"credential\":\"c\",\"ttl\":1.5}") << badTurn;
        QTest::newRow("not an object") << turn("[1]") << badTurn;
        // This row and the next expect no problem text, which the test reads as "must end
        // connected". They guard against a check that refuses too much.
        QTest::newRow("udp is fine") << turn("{\"urls\":[\"turn:h:3478?transport=udp\"]," + good + "}") << QString();
        QTest::newRow("null is no credentials") << turn("null") << QString();
    }
    void invalidRegistrations() {
        QFETCH(QString, reply);
        QFETCH(QString, problem);
        ScriptedServer server;
        server.script = [&](QWebSocket* socket, const json&) {
            socket->sendTextMessage(reply);
            return true;
        };
        Client client(server.url());
        client.reconnectDelay = 10s;
        client.service.connect();
        // Waits for either outcome, so a reply that is wrongly accepted or refused shows up at
        // once in the comparisons below and not as a plain time-out.
        QVERIFY(waitUntil([&] {
            const auto status = client.service.state().status();
            return status == SignalingStatus::reconnecting || status == SignalingStatus::connected;
        }));
        if (problem.isEmpty()) {
            QCOMPARE(client.service.state().status(), SignalingStatus::connected);
        } else {
            QCOMPARE(client.service.state().status(), SignalingStatus::reconnecting);
            QCOMPARE(client.service.state().message(), problem + kRetry);
        }
    }

    // A refused ID must not be presented for ever. The client reports the failure, reconnects,
    // registers without an ID and replaces the stored one: 111222333 is refused, 222333444 is
    // assigned and saved.
    void invalidIdLeadsToFreshRegistration() {
        ScriptedServer server;
        server.script = [&](QWebSocket* socket, const json& message) {
            // Decides by content and not by count, so a client that kept presenting its old ID
            // would be refused each time and not reach `connected`.
            if (message.contains("id")) {
                ScriptedServer::send(socket, json{{"type", "error"}, {"code", "INVALID_ID"}});
            } else {
                ScriptedServer::send(socket, json{{"type", "registered"}, {"id", "222333444"}});
            }
            return true;
        };
        Client client(server.url());
        client.storage.stored = QStringLiteral("111222333");
        QVERIFY(client.connectAndWait());
        // The refusal was published before the reconnection and has been overwritten since, hence
        // the search through the history.
        QVERIFY(client.sawMessage(QStringLiteral("The server could not register this device.") + kRetry));
        QCOMPARE(server.received.size(), size_t(2));
        QCOMPARE(server.received[0].value("id", std::string()), std::string("111222333"));
        QVERIFY(!server.received[1].contains("id"));
        QVERIFY(waitUntil([&] { return client.storage.stored == QStringLiteral("222333444"); }));
    }

    void sessionDataBeforeRegistration() {
        ScriptedServer server;
        server.script = [&](QWebSocket* socket, const json&) {
            // The offer is sent in place of the reply to `register`, so it arrives while the
            // client is still registering. It must end the connection and must not reach the
            // `message` signal.
            ScriptedServer::send(socket, json{{"type", "offer"}, {"sdp", "v=0"}});
            return true;
        };
        Client client(server.url());
        client.reconnectDelay = 10s;
        QVERIFY(client.connectAndWait(SignalingStatus::reconnecting));
        QCOMPARE(client.service.state().message(),
                 QStringLiteral("The server sent session data before registration finished.") + kRetry);
        QVERIFY(client.messages.empty());
    }

    void unreadableMessagesKeepTheConnection_data() {
        QTest::addColumn<QString>("frame");
        QTest::newRow("array") << "[1,2]";
        QTest::newRow("not json") << "hello";
        QTest::newRow("type not text") << "{\"type\":5}";
        QTest::newRow("no type") << "{\"id\":\"123456789\"}";
        QTest::newRow("binary") << QString();
        // Well-formed JSON of a little over 200000 characters, so it stays below the size limit
        // and its depth is the only oddity. Handling that goes one call deeper per bracket could
        // exhaust the stack.
        QTest::newRow("nested 100000 levels")
            << QStringLiteral("{\"type\":\"bye\",\"sessionId\":\"0123456789abcdef0123456789abcdef\",\"reason\":%1%2}")
                   .arg(QString(100000, u'['), QString(100000, u']'));
    }
    void unreadableMessagesKeepTheConnection() {
        QFETCH(QString, frame);
        ScriptedServer server;
        Client client(server.url());
        QVERIFY(client.connectAndWait());
        // The column holds text, so the binary row is marked by an empty frame and its bytes are
        // sent from here.
        if (frame.isEmpty()) {
            server.last()->sendBinaryMessage(QByteArrayLiteral("\x01\x02"));
        } else {
            server.last()->sendTextMessage(frame);
        }
        QVERIFY(waitUntil([&] { return client.service.state().isError(); }));
        QCOMPARE(client.service.state().message(), QStringLiteral("The server sent an unreadable message."));
        QCOMPARE(client.service.state().status(), SignalingStatus::connected);
        // Twice the default reconnect delay of 50 ms, so a reconnection started by mistake would
        // have shown up as a second socket or an entry in `losses`.
        QTest::qWait(100);
        QCOMPARE(server.sockets.size(), size_t(1));
        QVERIFY(client.losses.empty());
        QVERIFY(client.messages.empty());
    }

    void serverErrorsWhileConnected() {
        ScriptedServer server;
        Client client(server.url());
        QVERIFY(client.connectAndWait());
        ScriptedServer::send(server.last(), json{{"type", "error"}, {"code", "TARGET_OFFLINE"}, {"sessionId", "s"}});
        QVERIFY(waitUntil([&] { return client.messages.size() == 1; }));
        QVERIFY(!client.service.state().isError()); // a session's error is the session's business
        // A null `sessionId` counts as none, so the error concerns the connection itself. It is
        // forwarded like the one before but also sets the error text, and the status remains
        // `connected`.
        ScriptedServer::send(server.last(), json{{"type", "error"}, {"code", "OOPS"}, {"sessionId", nullptr}});
        QVERIFY(waitUntil([&] { return client.messages.size() == 2; }));
        QCOMPARE(client.service.state().message(),
                 QStringLiteral("The server could not process a signaling message. Check the URL and reconnect."));
        QVERIFY(client.service.state().isError());
        QCOMPARE(client.service.state().status(), SignalingStatus::connected);
    }

    void renewalSharedAndRefused() {
        ScriptedServer server;
        server.turn = turnSet(10); // retry after a failure: a tenth of 10 s, so 1 s
        bool refuse = true;
        server.script = [&](QWebSocket* socket, const json&) {
            // The first registration gets the normal reply, the second is refused once, and
            // clearing `refuse` lets the third through to the normal reply again.
            if (server.registers() < 2 || !refuse) return false;
            ScriptedServer::send(socket, json{{"type", "error"}, {"code", "NO"}, {"requestType", "register"}});
            refuse = false;
            return true;
        };
        Client client(server.url());
        QVERIFY(client.connectAndWait());
        QVERIFY(client.service.turnCredentials());
        QString first, second;
        // A coroutine lambda keeps its captures in the lambda object, so `call` has to be a named
        // variable that lives until both tasks are done. The result strings are passed by
        // reference and are declared earlier for the same reason.
        auto call = [&](QString& into) -> QCoro::Task<> {
            try {
                co_await client.service.refreshTurnCredentials();
                into = QStringLiteral("ok");
            } catch (const corvana::UserError& e) {
                into = e.message();
            }
        };
        // QCoro tasks start running when called, so both calls are under way before the event loop
        // delivers any reply. The second finds the renewal of the first still open and must join
        // it.
        auto a = call(first);
        auto b = call(second);
        QVERIFY(waitUntil([&] { return !first.isEmpty() && !second.isEmpty(); }));
        QCOMPARE(first, QStringLiteral("The server could not renew TURN credentials."));
        QCOMPARE(second, first);
        QCOMPARE(server.registers(), 2); // one renewal request for both callers
        QCOMPARE(client.service.state().status(), SignalingStatus::connected);
        // The failure schedules a retry, which the server now answers.
        QVERIFY(waitUntil([&] { return server.registers() == 3; }, 3s));
        QVERIFY(client.service.turnCredentials());
        QCOMPARE(client.service.state().status(), SignalingStatus::connected);
    }

    void renewalTimesOut() {
        ScriptedServer server;
        server.turn = turnSet(600);
        // From the second registration on, messages count as handled without a reply, so a renewal
        // can end only by its own limit of 200 ms.
        server.script = [&](QWebSocket*, const json&) { return server.registers() >= 2; };
        SignalingService::Timing timing;
        timing.renewalLimit = 200ms;
        Client client(server.url(), timing);
        QVERIFY(client.connectAndWait());
        QVERIFY_THROWS_EXCEPTION(corvana::UserError, runTask(client.service.refreshTurnCredentials()));
        try {
            // A second renewal after the first has timed out: it must run into the limit by
            // itself, which shows that the expired one does not stay behind as pending. The first
            // call checks the exception type, this one its text.
            runTask(client.service.refreshTurnCredentials());
        } catch (const corvana::UserError& e) {
            QCOMPARE(e.message(), QStringLiteral("TURN credential renewal timed out."));
        }
        QCOMPARE(client.service.state().status(), SignalingStatus::connected);
    }

    void renewalMustKeepTheIdentity() {
        ScriptedServer server;
        server.turn = turnSet(600);
        server.script = [&](QWebSocket* socket, const json&) {
            if (server.registers() < 2) return false;
            // The credentials in this reply are valid and only the ID differs, so the changed
            // identity is the sole reason to drop the connection.
            ScriptedServer::send(socket, json{{"type", "registered"}, {"id", "999888777"}, {"turn", turnSet(600)}});
            return true;
        };
        Client client(server.url());
        client.reconnectDelay = 10s;
        QVERIFY(client.connectAndWait());
        try {
            runTask(client.service.refreshTurnCredentials());
            QFAIL("the renewal should fail");
        } catch (const corvana::UserError& e) {
            // The waiting caller learns just that the connection ended; the actual cause is in the
            // published state.
            QCOMPARE(e.message(), QStringLiteral("The signaling connection ended."));
        }
        QCOMPARE(client.service.state().message(),
                 QString::fromUtf8("The server changed this device\u2019s identity during TURN renewal.") + kRetry);
        // The credentials from the first registration go with the connection, although their 600 s
        // are far from over. A renewal requested while reconnecting fails as well.
        QVERIFY(!client.service.turnCredentials());
        QVERIFY_THROWS_EXCEPTION(corvana::UserError, runTask(client.service.refreshTurnCredentials()));
    }

    void oneLossReportedThreeWaysReconnectsOnce() {
        ScriptedServer server;
        // The first connection is cut at the moment the registration timer runs out, so the
        // error, the end of the stream and the time-out all report the same loss.
        server.script = [&](QWebSocket* socket, const json&) {
            if (server.sockets.size() > 1) return false;
            // The socket is the timer's context object, so the callback is dropped if the socket
            // is deleted first.
            QTimer::singleShot(150, socket, [socket] { socket->abort(); });
            return true;
        };
        SignalingService::Timing timing;
        timing.registrationLimit = 150ms;
        Client client(server.url(), timing);
        client.reconnectDelay = 300ms;
        QVERIFY(client.connectAndWait());
        QTest::qWait(300);
        // The braces make a vector with one element of value 0: a single delay was asked for, with
        // no losses before it. Had each report been counted, there would be further entries.
        QCOMPARE(client.losses, std::vector<int>{0});
        // The aborted connection and its one replacement. The wait above is as long as the
        // reconnect delay, which gives a surplus attempt time to appear.
        QCOMPARE(server.sockets.size(), size_t(2));
    }

    void backoffCountsLossesUntilRegistration() {
        ScriptedServer server;
        server.script = [&](QWebSocket* socket, const json&) {
            // The first three connections are refused and the fourth registers. The delays are
            // therefore requested with 0, 1 and 2 earlier losses.
            if (server.sockets.size() > 3) return false;
            ScriptedServer::send(socket, json{{"type", "error"}, {"code", "BUSY"}});
            return true;
        };
        Client client(server.url());
        client.reconnectDelay = 20ms;
        QVERIFY(client.connectAndWait());
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into further macro arguments.
        QCOMPARE(client.losses, (std::vector<int>{0, 1, 2}));
        server.last()->close();
        QVERIFY(client.waitFor(SignalingStatus::reconnecting));
        QCOMPARE(client.losses.back(), 0); // a registration starts the sequence again
        QCOMPARE(client.service.state().message(),
                 QStringLiteral("The server connection closed. Your session has ended.") + kRetry);
        QVERIFY(client.waitFor(SignalingStatus::connected));
    }

    void unansweredPingEndsTheConnection() {
        SilentServer server;
        SignalingService::Timing timing;
        timing.pingInterval = 100ms;
        Client client(server.url(), timing);
        client.reconnectDelay = 10s;
        QVERIFY(client.connectAndWait(SignalingStatus::registering));
        // The upgrade succeeded and registration never will, so the missing pong has to end the
        // connection. The expected text differs from the one for an expired registration limit,
        // which tells the two timers apart.
        QVERIFY(client.waitFor(SignalingStatus::reconnecting, 2s));
        QCOMPARE(client.service.state().message(),
                 QStringLiteral("The server connection closed. Your session has ended.") + kRetry);
    }

    void registrationTimer() {
        SilentServer server;
        SignalingService::Timing timing;
        // Same silent server as in the ping test, but with the registration limit shortened and
        // the ping interval left at its default.
        timing.registrationLimit = 200ms;
        Client client(server.url(), timing);
        client.reconnectDelay = 10s;
        QVERIFY(client.connectAndWait(SignalingStatus::reconnecting));
        QCOMPARE(client.service.state().message(),
                 QStringLiteral("The server did not finish registering this device.") + kRetry);
    }

    void openFailures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("nothing listens") << "refused"
                                         << "Cannot reach your signaling server. Check the URL and network.";
        QTest::newRow("upgrade refused")
            << "403" << "The server refused the WebSocket connection. Check the URL, proxy and server access rules.";
        QTest::newRow("silent") << "silent" << "The server connection timed out. Check the network and server address.";
        QTest::newRow("not tls") << "tls"
                                 << "The secure connection could not be verified. Check the server certificate.";
    }
    void openFailures() {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        // Declared outside the branch so that the server lives as long as the client that connects
        // to it.
        std::unique_ptr<CannedHttpServer> canned;
        QString url;
        if (kind == u"refused") {
            // Listens just long enough to be given a free port. The probe is destroyed at the end
            // of the block, which leaves a URL whose port nobody serves.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            url = QStringLiteral("ws://127.0.0.1:%1").arg(probe.serverPort());
        } else {
            const QByteArray reply = kind == u"403"   ? QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                                     : kind == u"tls" ? QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n")
                                                      : QByteArray();
            canned = std::make_unique<CannedHttpServer>(reply);
            // For `tls` the client opens with a TLS handshake and gets plain HTTP text back, which
            // is no TLS record, so the handshake fails before any WebSocket upgrade.
            url = QStringLiteral("%1://127.0.0.1:%2").arg(kind == u"tls" ? "wss" : "ws").arg(canned->port());
        }
        SignalingService::Timing timing;
        // A short limit just where the time-out is the expected result. The other kinds get a
        // generous one, so that it cannot overtake the error they are meant to produce.
        timing.openLimit = kind == u"silent" ? 400ms : 5000ms;
        Client client(url, timing);
        client.reconnectDelay = 10s;
        QVERIFY(client.connectAndWait(SignalingStatus::reconnecting));
        QCOMPARE(client.service.state().message(), problem + kRetry);
    }

    void storageProblems_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("fails") << int(MemoryStorage::Mode::fails);
        QTest::newRow("hangs") << int(MemoryStorage::Mode::hangs);
    }
    void storageProblems() {
        QFETCH(int, mode);
        ScriptedServer server;
        SignalingService::Timing timing;
        // Cuts off the 60 s hang, after which a hanging store must lead to the same messages as a
        // failing one. Both rows therefore share their expectations.
        timing.storageLimit = 200ms;
        Client client(server.url(), timing);
        client.storage.stored = QStringLiteral("111222333");
        client.storage.readMode = MemoryStorage::Mode(mode);
        client.storage.saveMode = MemoryStorage::Mode(mode);
        QVERIFY(client.connectAndWait());
        QVERIFY(client.sawMessage(QStringLiteral("Your saved ID could not be read. Requesting a new one.")));
        // An ID is stored, but since it could not be read the client asks for a new one and does
        // not hold up the connection.
        QVERIFY(!server.received.front().contains("id"));
        // The save is attempted after registration, so its failure arrives as a later change of a
        // state that is already `connected`.
        QVERIFY(waitUntil([&] { return client.service.state().isError(); }));
        QCOMPARE(client.service.state().message(),
                 QStringLiteral("Connected, but your device ID could not be saved locally."));
        QCOMPARE(client.service.state().status(), SignalingStatus::connected);
    }

    void unreadableDeviceKeyKeepsTheStoredId_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("fails") << int(MemoryStorage::Mode::fails);
        QTest::newRow("hangs") << int(MemoryStorage::Mode::hangs);
    }
    // An unreadable key is treated differently from an unreadable ID: the service must not carry
    // on without it. It retries with growing back-off and keeps the stored ID until the key can be
    // read again.
    void unreadableDeviceKeyKeepsTheStoredId() {
        QFETCH(int, mode);
        const QString key(64, u'a');
        const QString boundId = QStringLiteral("111222333");
        ScriptedServer server;
        // Like the real server: an ID bound to a key is refused when presented without it.
        server.script = [&](QWebSocket* socket, const json& message) {
            // A registration without an ID gets the normal reply, 123456789. A client that gave up
            // its bound ID would thus succeed and be caught by the checks on registers() and on
            // the stored value.
            if (message.value("type", std::string()) != "register" || !message.contains("id")) return false;
            if (message.value("deviceKey", std::string()) == key.toStdString()) return false;
            ScriptedServer::send(socket, json{{"type", "error"}, {"code", "INVALID_ID"}, {"requestType", "register"}});
            return true;
        };
        auto credentials = std::make_shared<MemoryCredentialStore>();
        // Keys are filed by server URL, so the server must already be listening, with its port
        // known, before the entry can be made.
        credentials->values[corvana::DeviceKeyStore::keyName(server.url())] = key;
        credentials->readMode = MemoryStorage::Mode(mode);
        SignalingService::Timing timing;
        timing.storageLimit = 200ms;
        // The key store and the test share the same credential store, which lets the test repair
        // it later while the client is running.
        Client client(server.url(), timing, std::make_shared<corvana::DeviceKeyStore>(credentials));
        client.storage.stored = boundId;

        client.service.connect();
        // A failed or timed-out key read counts as a loss like any other, although nothing has
        // been sent to the server. With `hangs`, each attempt first uses up the 200 ms limit.
        QVERIFY(waitUntil([&] { return client.losses.size() >= 3; }));
        for (size_t i = 0; i < client.losses.size(); ++i) QCOMPARE(client.losses[i], int(i)); // growing back-off
        QCOMPARE(server.registers(), 0);                     // the ID was never presented without its key
        QCOMPARE(client.service.state().status(), SignalingStatus::reconnecting);
        QCOMPARE(client.service.state().message(), QStringLiteral("Your device key could not be read.") + kRetry);
        QVERIFY(client.service.state().isError());
        QCOMPARE(client.storage.stored, std::optional<QString>(boundId));

        // No new connect() is needed: the next scheduled attempt reads the key again and registers
        // with the old ID and its key.
        credentials->readMode = MemoryStorage::Mode::works;
        QVERIFY(client.waitFor(SignalingStatus::connected));
        QCOMPARE(client.service.state().deviceId(), std::optional<QString>(boundId));
        QCOMPARE(server.registers(), 1);
        QCOMPARE(server.received.back().value("id", std::string()), boundId.toStdString());
        QCOMPARE(server.received.back().value("deviceKey", std::string()), key.toStdString());
        QCOMPARE(client.storage.stored, std::optional<QString>(boundId));
    }

    void deviceKeyOnlyToThisMachineOrOverTls_data() {
        QTest::addColumn<bool>("loopback");
        QTest::newRow("ws to 127.0.0.1") << true;
        QTest::newRow("ws to this machine's network address") << false;
    }
    // Over plain `ws`, the key may go to a loopback address but not to one on the network, even if
    // that address belongs to this machine. The ID is sent in both cases.
    void deviceKeyOnlyToThisMachineOrOverTls() {
        QFETCH(bool, loopback);
        QHostAddress address(QHostAddress::LocalHost);
        if (!loopback) {
            // Reset to a null address so that, after the loop, "nothing found" can be told from a
            // usable candidate.
            address = QHostAddress();
            for (const QHostAddress& candidate : QNetworkInterface::allAddresses()) {
                if (candidate.protocol() == QAbstractSocket::IPv4Protocol && !candidate.isLoopback()) {
                    address = candidate;
                    break;
                }
            }
            if (address.isNull()) QSKIP("this machine has no network address besides loopback");
        }
        ScriptedServer server(address);
        // Without this check a failed bind would surface later as a puzzling connection error.
        QVERIFY(server.server.isListening());
        auto credentials = std::make_shared<MemoryCredentialStore>();
        Client client(server.url(), {}, std::make_shared<corvana::DeviceKeyStore>(credentials));
        client.storage.stored = QStringLiteral("111222333");
        QVERIFY(client.connectAndWait());
        // Refers to an element inside the vector, so it holds as long as no further message is
        // recorded.
        const json& registration = server.received.front();
        QCOMPARE(registration.value("id", std::string()), std::string("111222333"));
        // The credential store starts empty, so in the loopback case the key has to be created
        // during this connection. In the other case its absence must not stop the registration.
        QCOMPARE(registration.contains("deviceKey"), loopback);
        if (!loopback) {
            QCOMPARE(credentials->reads, 0); // no key is even made for such a server
            QVERIFY(credentials->values.empty());
        }
    }

    void invalidUrlChangesOnlyTheMessage() {
        Client client(QStringLiteral("http://127.0.0.1:8080"));
        // Awaited to the end, as no server is involved: the URL is rejected by its scheme, and the
        // state stays `disconnected` without passing through `reconnecting`.
        runTask(client.service.connect());
        QCOMPARE(client.service.state().status(), SignalingStatus::disconnected);
        QCOMPARE(client.service.state().message(),
                 QStringLiteral("Enter a ws:// or wss:// URL, for example ws://127.0.0.1:8080."));
        QVERIFY(client.service.state().isError());
    }

    void disconnectAndDispose() {
        ScriptedServer server;
        Client client(server.url());
        client.reconnectDelay = 20ms;
        QVERIFY(client.connectAndWait());
        runTask(client.service.disconnect());
        QCOMPARE(client.service.state().status(), SignalingStatus::disconnected);
        QCOMPARE(client.service.state().message(), QStringLiteral("Disconnected from the signaling server."));
        QCOMPARE(client.service.state().deviceId(), std::optional<QString>(QStringLiteral("123456789")));
        QVERIFY(waitUntil([&] { return server.closeCodes.size() == 1; }));
        QCOMPARE(server.closeCodes[0], 1001);
        // Ten times the reconnect delay of 20 ms, enough for an unwanted attempt to become
        // visible.
        QTest::qWait(200);
        QCOMPARE(server.sockets.size(), size_t(1)); // stays disconnected

        // A deliberate disconnect is not final: the same service can connect again, which makes
        // the second socket and later the second close code.
        QVERIFY(client.connectAndWait());
        bool closed = false;
        QObject::connect(&client.service, &SignalingService::messagesClosed, [&] { closed = true; });
        // The count is taken before dispose() and compared at the end, so neither disposing nor
        // the connect() after it may publish another state.
        const size_t published = client.states.size();
        client.service.dispose();
        // Checked without waiting, so `messagesClosed` has to be emitted before dispose() returns.
        // The close frame needs the event loop and is waited for.
        QVERIFY(closed);
        QVERIFY(waitUntil([&] { return server.closeCodes.size() == 2; }));
        QCOMPARE(server.closeCodes[1], 1001);
        // After dispose() a connect() must do nothing: no state change and no third socket.
        client.service.connect();
        QTest::qWait(100);
        QCOMPARE(client.states.size(), published);
        QCOMPARE(server.sockets.size(), size_t(2));
    }
};

// Supplies a main() with a QCoreApplication: sockets and timers get their event loop, and no
// display is needed. The include after it brings in the meta-object code, which a Q_OBJECT class
// defined in a source file requires.
QTEST_GUILESS_MAIN(TestSignalingScriptedServer)
#include "tst_signaling_scripted_server.moc"
