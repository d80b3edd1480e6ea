/*
 * Plays the signaling server to a SignalingService over a loopback WebSocket and feeds it the
 * frames of the input, with a SessionService on top. One Rig lives for the whole process, so the
 * connection and the stored device ID carry over between inputs, while the session and its fake
 * transport and injector are new each time. settle() follows each input frame, so its effects are
 * in place before the session is inspected or the next frame goes out. A lost connection ends the
 * input, and the next call brings the client online again through ensureConnected().
 */
#include "fuzz_entries.h"
#include "fuzz_support.h"

#include "models/signaling_protocol.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "services/session/password_guard.h"
#include "services/session/session_service.h"
#include "services/settings/app_storage.h"
#include "services/signaling/signaling_service.h"
#include "services/signaling/signaling_session_port.h"
#include "session_fakes.h"

#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

namespace corvana::fuzz {

namespace {

namespace Protocol = SignalingProtocol;

const QString kOwnId = QStringLiteral("123456789");
const QString kPeerId = QStringLiteral("222222222");
const QString kPassword = QStringLiteral("Abcdefgh2345");

// Settings and device ID held in memory. The server address passed in is ignored because the Rig
// has a single server, and each coroutine returns without waiting for anything. A saved ID stays
// for later inputs, as the Rig keeps this object.
class MemoryStorage final : public AppStorage {
public:
    explicit MemoryStorage(QString url) : m_url(std::move(url)) {}
    QCoro::Task<AppSettings> loadSettings() override {
        AppSettings settings(m_url);
        co_return settings;
    }
    QCoro::Task<std::optional<QString>> loadDeviceId(QString) override {
        auto copy = m_id;
        co_return copy;
    }
    QCoro::Task<> saveDeviceId(QString, QString deviceId) override {
        m_id = std::move(deviceId);
        co_return;
    }

private:
    QString m_url;
    std::optional<QString> m_id;
};

// The server end of the client's WebSocket, scripted by the input.
struct Rig {
    QWebSocketServer server{QStringLiteral("fuzz"), QWebSocketServer::NonSecureMode};
    QString url;
    QWebSocket* peer = nullptr;
    std::vector<nlohmann::json> fromClient;
    std::unique_ptr<MemoryStorage> storage;
    std::unique_ptr<SignalingService> service;
    std::unique_ptr<SignalingSessionPort> port;
    QString seenSentinel;
    quint64 sentinel = 0;

    Rig() {
        // Port 0 lets the system pick a free port, so the URL can be built only after listen() has
        // succeeded.
        require(server.listen(QHostAddress::LocalHost, 0), "no listening socket");
        url = QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort());
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            while (QWebSocket* next = server.nextPendingConnection()) {
                // The newest connection takes over as peer. The old socket is deleted later rather
                // than here, because its own events may still be in progress.
                if (peer) peer->deleteLater();
                peer = next;
                QObject::connect(next, &QWebSocket::textMessageReceived, next, [this](const QString& frame) {
                    Protocol::Frame decoded = Protocol::decodeFrame(frame);
                    require(std::holds_alternative<nlohmann::json>(decoded), "the client sent an unreadable frame");
                    fromClient.push_back(std::get<nlohmann::json>(decoded));
                });
            }
        });
        storage = std::make_unique<MemoryStorage>(url);
        service = std::make_unique<SignalingService>(*storage, nullptr, [u = url] { return AppSettings(u); });
        // Without a delay the client reconnects at once after a loss, which keeps reconnect() well
        // inside its time limit.
        service->setReconnectDelay([](int) { return std::chrono::milliseconds(0); });
        port = std::make_unique<SignalingSessionPort>(*service);
        QObject::connect(service.get(), &SignalingService::message, &server, [this](const nlohmann::json& message) {
            // Only the marks that settle() sends are recorded; other messages pass by here without
            // effect.
            if (const auto id = Protocol::textMember(message, "sessionId"); id && id->startsWith(u"sentinel-"))
                seenSentinel = *id;
        });
        QObject::connect(service.get(), &SignalingService::changed, &server, [this] {
            if (service->state().status() == SignalingStatus::reconnecting) lost = true;
        });
        // Connecting comes last, so the handlers above are in place before the client's first
        // state change or frame.
        detach(service->connect(), lcSignaling(), "Connecting the fuzzed client");
    }

    // Looks at the last frame only. reconnect() empties fromClient beforehand, so a register frame
    // from an earlier connection does not count.
    bool registerSent() const {
        return !fromClient.empty() && Protocol::typeOf(fromClient.back()) == u"register";
    }

    bool connected() const { return service->state().status() == SignalingStatus::connected; }

    // A fresh connection, waiting for the client's register frame on it.
    void reconnect() {
        fromClient.clear();
        // On the very first use there is no peer yet, and this just waits for the connection begun
        // in the constructor.
        if (peer) {
            peer->close();
            peer->deleteLater();
            peer = nullptr;
        }
        require(pumpUntil([this] { return peer && registerSent(); }), "the client did not register");
    }

    // Leaves a working connection alone; otherwise it reconnects and answers the registration with
    // a valid reply. An attempt gets two seconds for the client to report connected, and after
    // three failures the process aborts.
    void ensureConnected() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (connected() && peer) return;
            reconnect();
            peer->sendTextMessage(Protocol::encode(Protocol::registeredMessage(kOwnId, std::nullopt)));
            if (pumpUntil([this] { return connected(); }, std::chrono::seconds(2))) return;
        }
        broken("the client did not come online");
    }

    // Waits until the client has handled every frame sent so far: a session message after them
    // reaches the session, or the connection was given up (a loss ends the stream).
    void settle() {
        // The number grows for the life of the process, so a late mark from an earlier call cannot
        // match. The first call sends sentinel-1 and waits until seenSentinel holds exactly that.
        const QString mark = QStringLiteral("sentinel-%1").arg(++sentinel);
        // Cleared before waiting, so a loss during an earlier input does not end this wait early.
        lost = false;
        peer->sendTextMessage(QStringLiteral(R"({"type":"offer","sessionId":"%1","fromId":"%2"})").arg(mark, kPeerId));
        require(pumpUntil([&] { return seenSentinel == mark || lost; }), "the client stopped handling frames");
        drainEvents();
    }

    bool lost = false;
};

// Never destroyed: the sockets must not outlive the application object at exit.
Rig& rig() {
    static Rig* instance = new Rig;
    return *instance;
}

// Stands in for the user's choice of screen; an empty list gives no choice.
QCoro::Task<std::optional<ScreenSource>> firstScreen(std::vector<ScreenSource> sources) {
    std::optional<ScreenSource> first;
    if (!sources.empty()) first = sources.front();
    co_return first;
}

} // namespace

// First byte: bit 0 set, the first line answers the client's registration; bit 1 set, the
// session is a viewer that has just asked "TARGET" to connect, else a host. The rest: one server
// frame per line. "SESSION" stands for the viewer's session ID, which a fuzzer cannot guess.
void signalingClientMessage(std::string_view data) {
    if (data.empty()) return;
    Rig& r = rig();
    // For example, the character '3' is 0x33 with both low bits set: the first line answers the
    // registration and the session is a viewer. '0' is 0x30 and gives neither.
    const bool answersRegistration = data.front() & 1;
    const bool viewer = data.front() & 2;
    data.remove_prefix(1);
    QStringList lines = text(data).split(u'\n');

    if (answersRegistration) {
        r.reconnect();
        // split() keeps empty parts and so returns at least one line, even for empty text, which
        // makes takeFirst() valid here. No session exists yet, so this line meets the signaling
        // client alone.
        r.peer->sendTextMessage(lines.takeFirst());
        r.settle();
    }
    // Whatever the line above did to the registration, the session below starts from a connected
    // client.
    r.ensureConnected();

    testing::FakeTransport transport;
    auto injector = std::make_shared<testing::RecordingInjector>();
    SessionService::Callbacks callbacks;
    callbacks.readPassword = [] { return kPassword; };
    callbacks.regeneratePassword = [] {};
    callbacks.beginHostSharing = []() -> QCoro::Task<> { co_return; };
    callbacks.endHostSharing = []() -> QCoro::Task<> { co_return; };
    auto session = std::make_unique<SessionService>(*r.port, transport, injector, nullptr, callbacks,
                                                    std::make_unique<PasswordGuard>());
    if (viewer) session->requestConnection(kPeerId, kPassword);
    // Empty for a host, in which case "SESSION" in a line is sent as it stands.
    const QString sessionId = session->state().sessionId.value_or(QString());

    for (QString line : lines) {
        // Once the connection is lost the remaining lines are dropped, since there may be no peer
        // to send them through.
        if (!r.connected() || !r.peer) break;
        if (!sessionId.isEmpty()) line.replace(QStringLiteral("SESSION"), sessionId);
        r.peer->sendTextMessage(line);
        r.settle();
        // A host approves whatever request got through, so the next lines meet a negotiation.
        if (session->state().phase == SessionPhase::awaitingApproval) {
            // Draining lets the approval run as far as it can before the next line is sent.
            detach(session->accept(firstScreen), lcSession(), "Approving the fuzzed request");
            drainEvents();
        }
        require(session->state().message.size() <= 2048, "a status line grew without bound");
    }
    // Work queued by dispose() runs while the session still exists, and the second drain clears
    // what its destruction queued. Both happen before the transport and injector go out of scope.
    session->dispose();
    drainEvents();
    session.reset();
    drainEvents();
    // The Rig outlives this input, so the client's frames are dropped here instead of piling up
    // over a long run.
    r.fromClient.clear();
}

} // namespace corvana::fuzz
