#include "fuzz_entries.h"
#include "fuzz_support.h"

#include "models/signaling_protocol.h"
#include "models/turn_credentials.h"
#include "signal_server.h"

#include <QSet>
#include <QWebSocket>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <memory>
#include <thread>

namespace corvana::fuzz {

namespace {

namespace Protocol = SignalingProtocol;

// One connection to the server and everything it has received.
struct Connection {
    std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
    std::vector<nlohmann::json> received;
    QString id;
    bool closed = false;

    void open(const QString& url) {
        socket = std::make_unique<QWebSocket>();
        received.clear();
        id.clear();
        closed = false;
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, socket.get(), [this](const QString& frame) {
            Protocol::Frame decoded = Protocol::decodeFrame(frame);
            require(std::holds_alternative<nlohmann::json>(decoded), "the server sent a frame a client cannot read");
            received.push_back(std::get<nlohmann::json>(decoded));
            const auto& message = received.back();
            if (Protocol::typeOf(message) == u"registered") id = Protocol::textMember(message, "id").value_or(QString());
        });
        QObject::connect(socket.get(), &QWebSocket::disconnected, socket.get(), [this] { closed = true; });
        socket->open(QUrl(url));
        require(pumpUntil([this] { return socket->state() == QAbstractSocket::ConnectedState || closed; }),
                "the server did not accept a connection");
        require(!closed, "the server closed a new connection");
    }

    void registerFresh() {
        socket->sendTextMessage(QStringLiteral(R"({"type":"register"})"));
        require(pumpUntil([this] { return !id.isEmpty() || closed; }), "registration got no answer");
        require(!id.isEmpty(), "registration failed");
    }
};

struct Rig {
    std::unique_ptr<signal::SignalServer> server;
    QString url;
    Connection target;     // a registered device others address
    Connection registered; // sends the input after registering
    Connection anonymous;  // sends the input without registering
    quint64 sentinel = 0;
    // Every ID the server gave the sending connections; a bye for an earlier one can still
    // arrive (a request that timed out, a connection that was replaced).
    QSet<QString> senderIds;
};

// Never destroyed: the server and its sockets must not outlive the application object at exit.
// The server runs on its own event loop in a thread of its own, as it runs alone in its process;
// the clients here run on Qt's.
Rig& rig() {
    static Rig* instance = [] {
        auto* made = new Rig;
        auto* io = new boost::asio::io_context(1);
        signal::ServerOptions options;
        options.port = 0;
        options.dataFile = scratchFolder() + QStringLiteral("/server/devices.sqlite");
        options.turnUrls = {QStringLiteral("turn:127.0.0.1:3478")};
        options.turnSecret = QByteArrayLiteral("fuzz-secret");
        // The limits that drop a flooding client are not what is fuzzed here.
        options.rateLimitPerSecond = 1e9;
        options.rateLimitBurst = 1e9;
        options.addressRateLimitPerSecond = 1e9;
        options.addressRateBurst = 1e9;
        options.registerTimeoutSeconds = 1e6;
        made->server = std::make_unique<signal::SignalServer>(options, *io);
        require(!made->server->start().has_value(), "the server did not start");
        made->url = made->server->url();
        std::thread([io] {
            const auto busy = boost::asio::make_work_guard(*io);
            io->run();
        }).detach();
        return made;
    }();
    return *instance;
}

void ready(Rig& r, Connection& connection, bool registerIt) {
    const bool fresh = connection.closed || connection.socket->state() != QAbstractSocket::ConnectedState ||
                       (!registerIt && !connection.id.isEmpty());
    if (fresh) connection.open(r.url);
    if (registerIt && connection.id.isEmpty()) connection.registerFresh();
    connection.received.clear();
}

} // namespace

// First byte: even sends as a registered device, odd as one that has not registered. The rest
// is one frame per line; "TARGET" stands for a registered device's ID and "SELF" for the
// sender's own (random IDs a fuzzer cannot guess).
void signalServerMessage(std::string_view data) {
    if (data.empty()) return;
    Rig& r = rig();
    const bool registered = (data.front() & 1) == 0;
    data.remove_prefix(1);
    ready(r, r.target, true);
    Connection& sender = registered ? r.registered : r.anonymous;
    ready(r, sender, registered);

    const QString target = r.target.id;
    for (const QString& line : text(data).split(u'\n')) {
        QString frame = line;
        frame.replace(QStringLiteral("TARGET"), target);
        if (!sender.id.isEmpty()) frame.replace(QStringLiteral("SELF"), sender.id);
        sender.socket->sendTextMessage(frame);
    }
    // Frames on one connection are handled in order; the error for this one marks the end. Only a
    // well-formed session ID is echoed, so the mark is one.
    char markText[33];
    std::snprintf(markText, sizeof markText, "%032llx", static_cast<unsigned long long>(++r.sentinel));
    const std::string mark = markText;
    sender.socket->sendTextMessage(QString::fromStdString(R"({"type":"bye","sessionId":")" + mark + R"("})"));
    const bool answered = pumpUntil([&] {
        if (sender.closed) return true;
        for (const auto& message : sender.received) {
            if (message.value("sessionId", nlohmann::json()) == mark) return true;
        }
        return false;
    });
    require(answered, "the server stopped answering");
    // Let anything routed to the target arrive before it is checked.
    drainEvents();
    if (!sender.id.isEmpty()) r.senderIds.insert(sender.id);

    for (const auto& message : r.target.received) {
        const QString type = Protocol::typeOf(message);
        if (!Protocol::isSessionMessageType(type.toStdString())) continue;
        // Only the server speaks for the sender's identity and hands out relay credentials.
        const auto from = Protocol::textMember(message, "fromId");
        require(from && r.senderIds.contains(*from), "a routed message carries a forged sender");
        const auto turn = message.find("turn");
        if (type == u"connect_request" || type == u"accept") {
            require(turn != message.end(), "a request or acceptance reached the target without relay credentials");
            try {
                require(TurnCredentials::fromJson(*turn).has_value(), "relay credentials missing");
            } catch (const std::exception&) {
                broken("the server issued relay credentials a client refuses");
            }
        } else {
            require(turn == message.end(), "a peer's relay credentials were passed on");
        }
    }
    r.target.received.clear();
}

} // namespace corvana::fuzz
