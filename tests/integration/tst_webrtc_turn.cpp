// Relaying through a loopback coturn with shared-secret credentials, whose user names contain
// ':' and whose credentials contain '+', '/' or '=': webrtcbin must get them percent-encoded.

#include "platform/rtc/peer_connection.h"
#include "task_runner.h"
#include "turn_server_launcher.h"

#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

using namespace corvana;
using namespace corvana::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {
const QByteArray secret = "corvana-test-secret";

// libnice leaves loopback interfaces out when others exist, so the relay listens on the
// machine's own address.
QString localAddress() {
    for (const auto& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) return address.toString();
    }
    return QStringLiteral("127.0.0.1");
}

int freeUdpPort() {
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
}

// Candidates wait until the other side has its remote description.
struct Side {
    std::shared_ptr<rtc::PeerConnection> peer;
    std::vector<rtc::IceCandidate> waiting;
    bool ready = false;
    void add(const rtc::IceCandidate& c) {
        if (ready) {
            runTask(peer->addIceCandidate(c));
        } else {
            waiting.push_back(c);
        }
    }
    void markReady() {
        ready = true;
        for (const auto& c : waiting) runTask(peer->addIceCandidate(c));
        waiting.clear();
    }
};
} // namespace

class TstWebRtcTurn : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TurnServerLauncher> m_turn;
    int m_port = 0;
    QString m_address;

private Q_SLOTS:
    void initTestCase() {
        if (!TurnServerLauncher::isInstalled()) QSKIP("coturn is not installed");
        m_port = freeUdpPort();
        m_address = localAddress();
        TurnServerLauncher::Options options;
        options.listeningIps = {m_address};
        options.relayIp = m_address;
        options.port = m_port;
        options.minRelayPort = 49152 + (m_port % 1000) * 10;
        options.maxRelayPort = options.minRelayPort + 9;
        options.secret = secret;
        options.allowLoopbackPeers = true;
        m_turn = std::make_unique<TurnServerLauncher>(options);
        QVERIFY2(m_turn->start(), qPrintable(m_turn->problem()));
    }

    void cleanupTestCase() { m_turn.reset(); }

    void dataChannelOpensThroughTheRelay() {
        // The shared-secret scheme: user "expiry:name", credential base64(HMAC-SHA1(secret, user)).
        QString username;
        QString credential;
        for (int expiry = 2000000000;; ++expiry) {
            username = m_turn->usernameFor(QStringLiteral("alice"), expiry);
            credential = m_turn->credentialFor(username);
            if (credential.contains(u'+') || credential.contains(u'/')) break;
        }
        const json config{{"iceTransportPolicy", "relay"},
                          {"iceServers",
                           {{{"urls", {QStringLiteral("turn:%1:%2?transport=udp").arg(m_address).arg(m_port).toStdString()}},
                             {"username", username.toStdString()},
                             {"credential", credential.toStdString()}}}}};
        Side viewer{std::make_shared<rtc::PeerConnection>(config)};
        Side host{std::make_shared<rtc::PeerConnection>(config)};
        QObject::connect(viewer.peer.get(), &rtc::PeerConnection::iceCandidate, [&](const rtc::IceCandidate& c) { host.add(c); });
        QObject::connect(host.peer.get(), &rtc::PeerConnection::iceCandidate, [&](const rtc::IceCandidate& c) { viewer.add(c); });
        std::shared_ptr<rtc::DataChannel> received;
        QObject::connect(host.peer.get(), &rtc::PeerConnection::dataChannel,
                         [&](const std::shared_ptr<rtc::DataChannel>& c) { received = c; });

        auto channel = viewer.peer->createDataChannel(QStringLiteral("input"), rtc::DataChannelInit{});
        const json noMedia{{"mandatory", {{"OfferToReceiveAudio", false}, {"OfferToReceiveVideo", false}}}};
        const auto offer = runTask(viewer.peer->createOffer(noMedia));
        runTask(viewer.peer->setLocalDescription(offer));
        runTask(host.peer->setRemoteDescription(offer));
        host.markReady();
        const auto answer = runTask(host.peer->createAnswer(noMedia));
        runTask(host.peer->setLocalDescription(answer));
        runTask(viewer.peer->setRemoteDescription(answer));
        viewer.markReady();

        QVERIFY(waitUntil([&] { return channel->readyState() == rtc::DataChannelState::open && received; }, 20s));
        QSignalSpy texts(received.get(), &rtc::DataChannel::textMessage);
        channel->send(QStringLiteral("through the relay"));
        QVERIFY(waitUntil([&] { return texts.count() == 1; }, 5s));
        QCOMPARE(texts.at(0).at(0).toString(), QStringLiteral("through the relay"));

        // The policy allows relay candidates only, so an open channel went through coturn.
        // (webrtcbin 1.22 reports candidate statistics only for transports with RTP flowing,
        // so a data-only connection cannot show it in its reports.)

        runTask(viewer.peer->dispose());
        runTask(host.peer->dispose());
    }
};

QTEST_GUILESS_MAIN(TstWebRtcTurn)
#include "tst_webrtc_turn.moc"
