// Relaying through a loopback coturn with shared-secret credentials, whose user names contain
// ':' and whose credentials contain '+', '/' or '=': webrtcbin must get them percent-encoded.

#include "platform/rtc/peer_connection.h"
#include "task_runner.h"

#include <QMessageAuthenticationCode>
#include <QNetworkInterface>
#include <QProcess>
#include <QTemporaryDir>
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
    QProcess m_turn;
    QTemporaryDir m_dir; // the relay's pid file and database stay out of the system
    int m_port = 0;
    QString m_address;

private Q_SLOTS:
    void initTestCase() {
        m_port = freeUdpPort();
        m_address = localAddress();
        const int relayBase = 49152 + (m_port % 1000) * 10;
        m_turn.setStandardOutputFile(QProcess::nullDevice());
        m_turn.setStandardErrorFile(QProcess::nullDevice());
        m_turn.start(QStringLiteral("turnserver"),
                     {QStringLiteral("-n"), QStringLiteral("--listening-ip=") + m_address,
                      QStringLiteral("--relay-ip=") + m_address, QStringLiteral("--listening-port=%1").arg(m_port),
                      QStringLiteral("--use-auth-secret"), QStringLiteral("--static-auth-secret=") + QString::fromLatin1(secret),
                      QStringLiteral("--realm=corvana.test"), QStringLiteral("--no-tls"), QStringLiteral("--no-dtls"),
                      QStringLiteral("--no-cli"), QStringLiteral("--allow-loopback-peers"),
                      QStringLiteral("--min-port=%1").arg(relayBase), QStringLiteral("--max-port=%1").arg(relayBase + 9),
                      QStringLiteral("--no-stdout-log"), QStringLiteral("--log-file=/dev/null"),
                      QStringLiteral("--pidfile=") + m_dir.filePath(QStringLiteral("turnserver.pid")),
                      QStringLiteral("--db=") + m_dir.filePath(QStringLiteral("turndb"))});
        QVERIFY(m_turn.waitForStarted(5000));
        // Ready once its port is taken: an exclusive bind to it then fails.
        QVERIFY(waitUntil(
            [&] {
                QUdpSocket probe;
                return m_turn.state() != QProcess::Running ||
                       !probe.bind(QHostAddress(m_address), quint16(m_port),
                                   QAbstractSocket::DontShareAddress);
            },
            10s));
        QCOMPARE(m_turn.state(), QProcess::Running);
    }

    void cleanupTestCase() {
        m_turn.terminate();
        if (!m_turn.waitForFinished(3000)) m_turn.kill();
    }

    void dataChannelOpensThroughTheRelay() {
        // The shared-secret scheme: user "expiry:name", credential base64(HMAC-SHA1(secret, user)).
        QString username;
        QString credential;
        for (int expiry = 2000000000;; ++expiry) {
            username = QStringLiteral("%1:alice").arg(expiry);
            credential = QString::fromLatin1(
                QMessageAuthenticationCode::hash(username.toLatin1(), secret, QCryptographicHash::Sha1).toBase64());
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
