// A session whose two devices cannot reach each other: each runs in its own network namespace,
// joined only to a router namespace where the servers run, and the media and data channel must
// go through a real coturn using the credentials the signaling server issues.
#include "network_namespaces.h"
#include "peer_process.h"
#include "signal_server_launcher.h"
#include "turn_server_launcher.h"
#include "xvfb_screen.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace corvana::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const QString kLocalStun = QStringLiteral("stun:127.0.0.1:9");
// coturn gets this as an option and the signaling server through a file; both must hold the same
// bytes, or coturn would refuse the credentials the server issues.
const QByteArray kSecret = "relay-test-shared-secret";

bool isEvent(const json& e, const char* name) { return e.value("event", std::string()) == name; }

} // namespace

class TestSessionRelay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Both skips come before anything is started, and a skip in initTestCase skips the test
        // function as well.
        if (!TurnServerLauncher::isInstalled()) QSKIP("coturn is not installed");
        if (!m_namespaces.isReady()) QSKIP(qPrintable(m_namespaces.problem()));
        m_xvfb = std::make_unique<XvfbScreen>(QSize(1280, 720));
        m_display = std::make_unique<ScopedDisplayVariable>(m_xvfb->displayName());

        // Deriving the port from the process ID keeps parallel runs mostly apart. The result lies
        // in 40000 to 49999, below the relay range that starts at 50000: process 123456 gives
        // 43456.
        m_turnPort = 40000 + int(QCoreApplication::applicationPid() % 10000);
        const QString port = QString::number(m_turnPort);
        // The test's own relay, on both gateways.
        TurnServerLauncher::Options options;
        // The two devices reach the router through different gateways, so coturn listens on both
        // and the signaling server is given a TURN URL for each.
        options.listeningIps = {NetworkNamespaces::gatewayA(), NetworkNamespaces::gatewayB()};
        options.port = m_turnPort;
        options.minRelayPort = 50000;
        options.maxRelayPort = 50999;
        options.secret = kSecret;
        options.wrapper = m_namespaces.execRouter();
        m_turn = std::make_unique<TurnServerLauncher>(options);
        QVERIFY2(m_turn->start(), qPrintable(m_turn->problem()));

        const QString secretFile = m_dir.filePath(QStringLiteral("turn-secret"));
        QFile file(secretFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kSecret);
        file.close();
        m_server = std::make_unique<SignalServerLauncher>(QStringList{
            // Plain ws beyond loopback, on purpose: the namespaces reach the server through their
            // gateways, and no traffic leaves the test's namespaces.
            QStringLiteral("--listen"), QStringLiteral("0.0.0.0"), QStringLiteral("--insecure-listen"),
            QStringLiteral("--turn-secret-file"), secretFile,
            QStringLiteral("--turn-url"),
            QStringLiteral("turn:%1:%2?transport=udp").arg(NetworkNamespaces::gatewayA(), port),
            QStringLiteral("--turn-url"),
            QStringLiteral("turn:%1:%2?transport=udp").arg(NetworkNamespaces::gatewayB(), port)});
        // The wrapper decides where the process is launched, so it has to be set before start().
        m_server->setWrapper(m_namespaces.execRouter());
        QVERIFY(m_server->start());
    }

    void cleanupTestCase() {
        // Left to member destruction, m_dir with the secret file would go before the servers, as
        // it is declared last. After a skip both pointers are null and the resets do nothing.
        m_server.reset();
        m_turn.reset();
    }

    void sessionConnectsThroughTheRelay() {
        // Network namespaces separate the network, not the files: the viewer in B reads the
        // password from the path where the host in A wrote it.
        const QString passwordFile = m_dir.filePath(QStringLiteral("password"));
        const QString port = QString::number(m_server->port());
        // The host approves automatically, which the peer allows only with a loopback server URL:
        // inside host A a forwarder offers the server on 127.0.0.1.
        QProcess forwarder;
        // execA() is a command prefix: its first element is the program, the rest are leading
        // arguments, and the socat command follows them.
        forwarder.start(m_namespaces.execA().first(),
                        m_namespaces.execA().mid(1) +
                            QStringList{QStringLiteral("socat"),
                                        QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,fork,reuseaddr").arg(port),
                                        QStringLiteral("TCP:%1:%2").arg(NetworkNamespaces::gatewayA(), port)});
        QVERIFY(forwarder.waitForStarted(5000));
        // waitForStarted tells that the wrapper process runs, not that socat is listening yet, so
        // the host is held back a moment before it connects.
        QTest::qWait(300);

        PeerProcess host;
        QVERIFY(host.start({QStringLiteral("--server"), QStringLiteral("ws://127.0.0.1:") + port,
                            QStringLiteral("--stun"), kLocalStun, QStringLiteral("--profile"),
                            m_dir.filePath(QStringLiteral("host")), QStringLiteral("host"), QStringLiteral("--approve"),
                            QStringLiteral("view"), QStringLiteral("--password-file"), passwordFile},
                           m_namespaces.execA()));
        const json registered = host.waitFor([](const json& e) {
            return isEvent(e, "signaling") && e.value("status", std::string()) == "connected";
        });
        QVERIFY2(!registered.is_null(), qPrintable(host.errorOutput()));
        const QString hostId = QString::fromStdString(registered.value("deviceId", std::string()));

        PeerProcess viewer;
        // The viewer approves nothing, so it needs no loopback URL and connects straight to the
        // server through its own gateway.
        QVERIFY(viewer.start({QStringLiteral("--server"),
                              QStringLiteral("ws://%1:%2").arg(NetworkNamespaces::gatewayB(), port),
                              QStringLiteral("--stun"), kLocalStun, QStringLiteral("--profile"),
                              m_dir.filePath(QStringLiteral("viewer")), QStringLiteral("viewer"),
                              QStringLiteral("--target"), hostId, QStringLiteral("--password-file"), passwordFile,
                              QStringLiteral("--seconds"), QStringLiteral("4")},
                             m_namespaces.execB()));
        const json connected = viewer.waitFor(
            [](const json& e) { return isEvent(e, "session") && e.value("phase", std::string()) == "connected"; }, 45s);
        QVERIFY2(!connected.is_null(),
                 qPrintable(viewer.sessionMessages().join(u'\n') + QStringLiteral("\n") + viewer.errorOutput()));
        // Waits for a boolean of either value, so that a direct path fails the comparison below
        // instead of showing up as a timeout.
        const json relayed = viewer.waitFor([](const json& e) {
            return isEvent(e, "stats") && e.contains("relayed") && e["relayed"].is_boolean();
        });
        QVERIFY(!relayed.is_null());
        QCOMPARE(relayed["relayed"].get<bool>(), true);
        QVERIFY(!viewer.waitFor([](const json& e) { return isEvent(e, "frames") && e.value("count", 0) > 0; }).is_null());
        QCOMPARE(viewer.waitForExit(30s), 0);
        host.terminate();
        // The forwarder goes after the host, whose signaling runs through it. The wait lets it end
        // by itself, since destroying a running QProcess kills it.
        forwarder.terminate();
        forwarder.waitForFinished(3000);
    }

private:
    // Declared first and so destroyed last, after the objects whose processes run inside these
    // namespaces.
    NetworkNamespaces m_namespaces;
    std::unique_ptr<XvfbScreen> m_xvfb;
    std::unique_ptr<ScopedDisplayVariable> m_display;
    std::unique_ptr<TurnServerLauncher> m_turn;
    int m_turnPort = 0;
    std::unique_ptr<SignalServerLauncher> m_server;
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestSessionRelay)
#include "tst_session_relay.moc"
