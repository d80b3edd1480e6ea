// Load generator for corvana-signal. Starts the server, holds N registered connections, then
// relays offer messages between pairs of them: as fast as possible (throughput) and at a fixed
// 1,000 messages per second (latency). Prints one JSON line.
//   bench_signal_load [--connections N] [--pairs P] [--seconds S] [--server PATH]
#include "models/signaling_protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

struct Peer {
    QWebSocket* socket = nullptr;
    QString id;
};

qint64 statusField(qint64 pid, const char* field) {
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// User plus system CPU time of a process in milliseconds.
qint64 cpuMs(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

void spin(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

} // namespace

int main(int argc, char** argv) {
    // The generator holds as many sockets as the server; GLib's dispatcher would make it the
    // bottleneck (see server/main.cpp).
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    int connections = 10000;
    int pairs = 200;
    int seconds = 3;
    QString serverPath = QStringLiteral(CORVANA_SIGNAL_BINARY);
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--connections") connections = args[i + 1].toInt();
        if (args[i] == u"--pairs") pairs = args[i + 1].toInt();
        if (args[i] == u"--seconds") seconds = args[i + 1].toInt();
        if (args[i] == u"--server") serverPath = args[i + 1];
    }
    pairs = std::min(pairs, connections / 2);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }

    QTemporaryDir dir;
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(serverPath, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-file"),
                              dir.filePath(QStringLiteral("ids.sqlite")), QStringLiteral("--rate-limit"),
                              QStringLiteral("1000000"), QStringLiteral("--rate-burst"), QStringLiteral("1000000"),
                              // Every generated device comes from 127.0.0.1: lift the per-address limits.
                              QStringLiteral("--max-connections-per-address"), QStringLiteral("0"),
                              QStringLiteral("--address-rate-limit"), QStringLiteral("1000000"),
                              QStringLiteral("--address-rate-burst"), QStringLiteral("1000000"),
                              QStringLiteral("--max-connections"), QString::number(connections + 100)});
    QByteArray startLine;
    spin(std::chrono::seconds(10), [&] {
        startLine += server.readAll();
        return startLine.contains('\n');
    });
    const auto match = QRegularExpression(QStringLiteral("listening on (ws://\\S+)")).match(QString::fromUtf8(startLine));
    if (!match.hasMatch()) {
        std::fprintf(stderr, "server did not start: %s\n", startLine.constData());
        return 1;
    }
    const QUrl url(match.captured(1));
    const qint64 pid = server.processId();
    const qint64 rssBefore = statusField(pid, "VmRSS:");

    // Phase 1: connect and register everyone, a batch at a time so the listen backlog holds.
    std::vector<std::unique_ptr<Peer>> peers;
    int registered = 0;
    QElapsedTimer clock;
    clock.start();
    for (int opened = 0; opened < connections;) {
        const int batch = std::min(200, connections - opened);
        const int target = registered + batch;
        for (int i = 0; i < batch; ++i, ++opened) {
            auto peer = std::make_unique<Peer>();
            peer->socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, &app);
            Peer* raw = peer.get();
            QObject::connect(raw->socket, &QWebSocket::connected, [raw] {
                raw->socket->sendTextMessage(QStringLiteral("{\"type\":\"register\"}"));
            });
            QObject::connect(raw->socket, &QWebSocket::textMessageReceived, [raw, &registered](const QString& text) {
                if (!raw->id.isEmpty()) return;
                const auto reply = nlohmann::json::parse(text.toStdString(), nullptr, false);
                if (reply.is_object() && reply.value("type", std::string()) == "registered") {
                    raw->id = QString::fromStdString(reply.value("id", std::string()));
                    ++registered;
                }
            });
            raw->socket->open(url);
            peers.push_back(std::move(peer));
        }
        spin(std::chrono::seconds(20), [&] { return registered >= target; });
        if (registered < target) break;
    }
    const double connectSeconds = double(clock.elapsed()) / 1000.0;
    spin(std::chrono::milliseconds(500), [] { return false; });
    const qint64 rssAfter = statusField(pid, "VmRSS:");
    const double rssPerConnection = registered > 0 ? double(rssAfter - rssBefore) / registered : -1;

    // Relay: viewers send offers to their hosts; hosts note arrival times.
    const std::string sessionId(32, 'a');
    QElapsedTimer relayClock;
    relayClock.start();
    qint64 relayed = 0;
    std::vector<double> latencies;
    bool measureLatency = false;
    std::vector<std::pair<Peer*, Peer*>> links;
    for (int i = 0; i < pairs; ++i) links.emplace_back(peers[2 * i].get(), peers[2 * i + 1].get());
    const auto offerTo = [&](const Peer& host) {
        nlohmann::json offer{{"type", "offer"},
                             {"targetId", host.id.toStdString()},
                             {"sessionId", sessionId},
                             {"sdp", "v=0"},
                             {"sentNs", relayClock.nsecsElapsed()}};
        return QString::fromStdString(offer.dump());
    };
    for (auto& [viewer, host] : links) {
        Peer* v = viewer;
        Peer* h = host;
        QObject::connect(h->socket, &QWebSocket::textMessageReceived, [&, v, h](const QString& text) {
            ++relayed;
            if (measureLatency) {
                const auto message = nlohmann::json::parse(text.toStdString(), nullptr, false);
                latencies.push_back(double(relayClock.nsecsElapsed() - message.value("sentNs", qint64(0))) / 1e6);
            } else {
                v->socket->sendTextMessage(offerTo(*h)); // closed loop: one more per arrival
            }
        });
    }

    // Phase 2: throughput with a fixed window of messages in flight per pair.
    const int window = 8;
    const qint64 serverCpuBefore = cpuMs(pid);
    for (auto& [viewer, host] : links) {
        for (int i = 0; i < window; ++i) viewer->socket->sendTextMessage(offerTo(*host));
    }
    spin(std::chrono::milliseconds(500), [] { return false; }); // warm-up
    const qint64 countedFrom = relayed;
    const qint64 cpuFrom = cpuMs(pid);
    QElapsedTimer window_clock;
    window_clock.start();
    spin(std::chrono::seconds(seconds), [] { return false; });
    const double elapsed = double(window_clock.elapsed()) / 1000.0;
    const double perSecond = double(relayed - countedFrom) / elapsed;
    const double serverCpuShare = double(cpuMs(pid) - cpuFrom) / 1000.0 / elapsed;
    const double perServerCpuSecond = serverCpuShare > 0 ? perSecond / serverCpuShare : -1;
    Q_UNUSED(serverCpuBefore);

    // Drain the closed loop, then Phase 3: 1,000 messages per second, one per millisecond.
    measureLatency = true;
    spin(std::chrono::milliseconds(1000), [] { return false; });
    latencies.clear();
    int sent = 0;
    const int latencyMessages = 1000 * seconds;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    QElapsedTimer pace;
    pace.start();
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        const qint64 due = std::min<qint64>(pace.elapsed(), latencyMessages);
        while (sent < due) {
            auto& [viewer, host] = links[size_t(sent) % links.size()];
            viewer->socket->sendTextMessage(offerTo(*host));
            ++sent;
        }
    });
    pacer.start(1);
    spin(std::chrono::seconds(seconds + 3), [&] { return sent >= latencyMessages && int(latencies.size()) >= sent; });
    pacer.stop();

    nlohmann::ordered_json result{
        {"benchmark", "signal_load"},
        {"connectionsRequested", connections},
        {"connectionsHeld", registered},
        {"connectSeconds", connectSeconds},
        {"serverRssBytesPerConnection", rssPerConnection},
        {"pairs", pairs},
        {"relayedPerSecond", perSecond},
        {"serverCpuShare", serverCpuShare},
        {"relayedPerServerCpuSecond", perServerCpuSecond},
        {"latencyRatePerSecond", 1000},
        {"latencySamples", latencies.size()},
        {"p50RelayMs", percentile(latencies, 0.50)},
        {"p99RelayMs", percentile(latencies, 0.99)},
        {"goals",
         {{"connections10000", registered >= 10000},
          {"rssUnder20KBPerConnection", rssPerConnection >= 0 && rssPerConnection < 20 * 1024},
          {"relay20000PerSecondOnOneCore", perServerCpuSecond >= 20000},
          {"p99Under5msAt1000PerSecond", percentile(latencies, 0.99) >= 0 && percentile(latencies, 0.99) < 5}}}};
    std::printf("%s\n", result.dump().c_str());
    std::fflush(stdout);

    for (auto& peer : peers) peer->socket->abort();
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
