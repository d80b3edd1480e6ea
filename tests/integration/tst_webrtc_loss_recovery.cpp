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

    // The viewer offers and the host accepts NACK, PLI and an RTX payload type for the H.264
    // video; the host names its retransmission stream next to the media stream.
    void bothSidesNegotiateRetransmission() {
        Peers peers(m_display->displayName());
        json answer;
        QObject::connect(&peers.host, &WebRtcService::outgoingSignal, &peers.host, [&](const json& m) {
            if (m.value("type", std::string()) == "answer") answer = m;
        });
        peers.connect();
        QVERIFY(waitUntil([&] { return peers.bothConnected(); }, 20s));
        QVERIFY(!peers.viewerMessages("offer").empty());
        QVERIFY(!answer.is_null());

        static const QRegularExpression h264(QStringLiteral("a=rtpmap:(\\d+) H264/90000"));
        static const QRegularExpression rtx(QStringLiteral("a=rtpmap:(\\d+) rtx/90000"));
        for (const QString& sdp : {sdpOf(peers.viewerMessages("offer").front()), sdpOf(answer)}) {
            const auto media = h264.match(sdp);
            const auto repair = rtx.match(sdp);
            QVERIFY2(media.hasMatch() && repair.hasMatch(), qPrintable(sdp));
            const QString pt = media.captured(1);
            QVERIFY(sdp.contains(QStringLiteral("a=rtcp-fb:%1 nack\r\n").arg(pt)));
            QVERIFY(sdp.contains(QStringLiteral("a=rtcp-fb:%1 nack pli").arg(pt)));
            QVERIFY(sdp.contains(QStringLiteral("a=fmtp:%1 apt=%2").arg(repair.captured(1), pt)));
        }
        QVERIFY(sdpOf(answer).contains(QStringLiteral("a=ssrc-group:FID ")));

        // Key frames reach the decoder and are counted.
        QVERIFY(waitUntil(
            [&] {
                runTask(peers.viewer.refreshStats());
                return peers.viewer.stats().recovery().keyFramesDecoded.value_or(0) > 0;
            },
            10s));
        runTask(peers.viewer.close());
        runTask(peers.host.close());
    }

    // A still screen still sends a picture a second. Each comes long after the previous frame,
    // but it is no stall: the viewer must not ask for a key frame for it (an idle desktop then
    // cost a whole key frame every second).
    void aStillScreenIsNotAnsweredWithKeyFrames() {
        XvfbScreen still(QSize(640, 480));
        still.fill(QRect(0, 0, 320, 480), Qt::darkCyan);
        Peers peers(still.displayName());
        peers.connect();
        QVERIFY(waitUntil([&] { return peers.bothConnected(); }, 20s));
        auto figures = [&] {
            runTask(peers.viewer.refreshStats());
            const auto& recovery = peers.viewer.stats().recovery();
            return std::pair(peers.viewer.stats().framesDecoded().value_or(0), recovery.keyFramesDecoded.value_or(0));
        };
        QVERIFY(waitUntil([&] { return figures().second > 0; }, 10s));
        // The session's first pictures settled, then four keep-alive pictures.
        QTest::qWait(1500);
        const auto [framesBefore, keysBefore] = figures();
        QVERIFY(waitUntil([&] { return figures().first >= framesBefore + 4; }, 20s));
        const auto [frames, keys] = figures();
        QVERIFY2(keys - keysBefore <= 1, qPrintable(QStringLiteral("%1 key frames in %2 frames")
                                                         .arg(keys - keysBefore)
                                                         .arg(frames - framesBefore)));
        runTask(peers.viewer.close());
        runTask(peers.host.close());
    }
};

QTEST_GUILESS_MAIN(TstWebRtcLossRecovery)
#include "tst_webrtc_loss_recovery.moc"
