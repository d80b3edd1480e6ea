// Loss recovery between two real transports in one process: both sides negotiate NACK with
// RTX retransmission for the video, and the host starts every connection with a key frame.

#include "services/media/screen_capture_service.h"
#include "services/media/webrtc_service.h"
#include "task_runner.h"
#include "webrtc_peer_pair.h"
#include "xvfb_screen.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace corvana;
using namespace corvana::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using Peers = WebRtcPeerPair<>;

QString sdpOf(const json& message) { return QString::fromStdString(message.value("sdp", std::string())); }

} // namespace

class TstWebRtcLossRecovery : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<AnyXDisplay> m_display;

private Q_SLOTS:
    void initTestCase() { m_display = std::make_unique<AnyXDisplay>(); }

    void scratchDump() {
        Peers peers(m_display->displayName());
        json answer;
        QObject::connect(&peers.host, &WebRtcService::outgoingSignal, &peers.host, [&](const json& m) {
            if (m.value("type", std::string()) == "answer") answer = m;
        });
        peers.connect();
        QVERIFY(waitUntil([&] { return peers.bothConnected(); }, 20s));
        qInfo().noquote() << "OFFER" << sdpOf(peers.viewerMessages("offer").front());
        qInfo().noquote() << "ANSWER" << sdpOf(answer);
        runTask(sleep(3s));
        for (auto* pc : {peers.viewer.peerConnection().get(), peers.host.peerConnection().get()}) {
            auto reports = runTask(pc->getStats());
            for (const auto& r : reports) qInfo().noquote() << r.type << r.id << QString::fromStdString(r.values.dump());
        }
    }
};

QTEST_GUILESS_MAIN(TstWebRtcLossRecovery)
#include "tst_webrtc_loss_recovery.moc"
