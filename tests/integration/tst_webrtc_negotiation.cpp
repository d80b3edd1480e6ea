// Negotiation and teardown rules of the transport, with real GStreamer peers on an X screen.

#include "platform/async/user_error.h"
#include "platform/rtc/peer_connection.h"
#include "services/media/screen_capture_service.h"
#include "services/media/webrtc_service.h"
#include "task_runner.h"
#include "webrtc_peer_pair.h"
#include "xvfb_screen.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace corvana;
using namespace corvana::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const QString sessionId = WebRtcPeerPair<>::sessionId;
// Compared word for word with the service's error, so a change of the wording there must be made
// here too.
const QString negotiationFailed = QStringLiteral("The peer could not negotiate a data connection. Please try again.");

// A capture whose stops can be slowed down or made to fail, with a log of what happened.
// The script is shared with the leases, which may outlive the service (a release runs on).
struct Script {
    // Entries are "open", "stop", "stop failed" and "stopped", in the order they happen; tests
    // compare the whole list.
    std::vector<QString> log;
    // Counts down: 1 makes the next stop fail and lets the one after it through.
    int failingStops = 0;
    std::chrono::milliseconds stopDelay{0};
};

// Captures for real, but wraps each lease so that a test can steer its stop through the script and
// read the order of events afterwards.
class ScriptedCapture : public ScreenCaptureService {
public:
    using ScreenCaptureService::ScreenCaptureService;

    std::shared_ptr<Script> script = std::make_shared<Script>();

    std::shared_ptr<CaptureLease> open(const ScreenSource& source) override {
        // Logged before the real capture opens, so the entry marks the moment of the request.
        script->log.push_back(QStringLiteral("open"));
        auto real = ScreenCaptureService::open(source);
        return std::make_shared<Lease>(script, real);
    }

private:
    class Lease : public CaptureLease {
    public:
        // The base is initialised first and reads the stream from `real`, which is moved into
        // m_real only afterwards.
        Lease(std::shared_ptr<Script> script, std::shared_ptr<CaptureLease> real)
            : CaptureLease(real->stream()), m_script(std::move(script)), m_real(std::move(real)) {}

    protected:
        // A stop logs "stop", waits out the delay, then either fails or stops the stream and logs
        // "stopped". With a delay set, other work can run between the first and last entry, which
        // is how a test sees whether something overlapped the release.
        QCoro::Task<> stopStream(std::shared_ptr<rtc::MediaStream> stream) override {
            // The coroutine's own reference keeps the script valid across the suspensions below.
            auto script = m_script;
            script->log.push_back(QStringLiteral("stop"));
            if (script->stopDelay.count() > 0) co_await sleep(script->stopDelay);
            if (script->failingStops > 0) {
                // The failure comes before the stream is touched, so the capture is still running
                // and a later stop has real work to do.
                --script->failingStops;
                script->log.push_back(QStringLiteral("stop failed"));
                throw UserError(QStringLiteral("The capture did not stop."));
            }
            co_await CaptureLease::stopStream(stream);
            script->log.push_back(QStringLiteral("stopped"));
        }

    private:
        std::shared_ptr<Script> m_script;
        // Never called after construction; held so that the inner lease lives as long as the
        // wrapper that uses its stream.
        std::shared_ptr<CaptureLease> m_real;
    };
};

using Peers = WebRtcPeerPair<ScriptedCapture>;

// Builds a well-formed candidate that is distinct for each n, by foundation and port: n = 256
// gives port 40256. The address is from a range reserved for documentation, so no peer answers
// there.
json candidateMessage(int n) {
    return json{{"type", "candidate"},
                {"sessionId", sessionId.toStdString()},
                {"candidate",
                 {{"candidate", "candidate:" + std::to_string(n) + " 1 UDP 2122252543 192.0.2.1 " +
                                    std::to_string(40000 + n) + " typ host"},
                  {"sdpMid", "video0"},
                  {"sdpMLineIndex", 0}}}};
}

} // namespace

// Drives a viewer and a host through signalling, data and teardown, mostly through a peer pair
// that records the viewer's messages and can hold them back. Holding them back lets a test reorder
// or alter what the host receives. Teardown tests steer the capture's stop through its script and
// compare the log. Each test builds its own peers; only the X display is shared.
class TstWebRtcNegotiation : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<AnyXDisplay> m_display;

private Q_SLOTS:
    void initTestCase() { m_display = std::make_unique<AnyXDisplay>(); }

    void earlyCandidatesAreAppliedAfterTheOfferInOrder() {
        Peers peers(m_display->displayName());
        // Set before the viewer starts, so that its offer and candidates are only recorded and the
        // test decides when the host sees them.
        peers.forwardViewer = false;
        peers.startHost();
        peers.startViewer();
        QVERIFY(waitUntil([&] { return !peers.viewerMessages("candidate").empty(); }, 5s));
        const auto offer = peers.viewerMessages("offer");
        QCOMPARE(offer.size(), size_t(1));

        // Candidates first, then the offer, then whatever comes later.
        const auto early = peers.viewerMessages("candidate");
        for (const auto& candidate : early) peers.host.handleSignal(candidate);
        // With no offer applied the host has no remote description to add candidates to, so every
        // one of them must be waiting.
        QVERIFY(waitUntil([&] { return peers.host.pendingCandidateCount() == int(early.size()); }, 5s));
        peers.host.handleSignal(offer.front());
        QVERIFY(waitUntil([&] { return peers.host.pendingCandidateCount() == 0; }, 5s));
        // Read from the peer connection, not the service, to show that the candidates were really
        // handed on and not just cleared from the queue.
        const auto applied = peers.host.peerConnection()->remoteCandidates();
        QVERIFY(applied.size() >= early.size());
        // Only the leading entries are compared; further candidates may follow them.
        for (size_t i = 0; i < early.size(); ++i) {
            QCOMPARE(applied[i].candidate.toStdString(), early[i]["candidate"]["candidate"].get<std::string>());
        }
        const size_t delivered = peers.fromViewer.size();
        peers.forwardViewer = true;
        for (size_t i = delivered; i < peers.fromViewer.size(); ++i) peers.host.handleSignal(peers.fromViewer[i]);
        QVERIFY(waitUntil([&] { return peers.bothConnected(); }, 20s));
    }

    void atMost256CandidatesWait() {
        Peers peers(m_display->displayName());
        peers.startHost();
        // Numbers 0 to 256 make 257 candidates, one more than may wait. No viewer was started, so
        // no offer can drain the queue.
        for (int n = 0; n < 257; ++n) peers.host.handleSignal(candidateMessage(n));
        // A null candidate is accepted and ignored.
        runTask(peers.host.handleSignal(json{{"type", "candidate"}, {"sessionId", sessionId.toStdString()},
                                             {"candidate", nullptr}}));
        QCOMPARE(peers.host.pendingCandidateCount(), 256);
        // Going over the limit drops a candidate but does not fail the connection.
        QCOMPARE(peers.host.status(), WebRtcStatus::connecting);
    }

    // Each row is a text replacement on a real offer. The first puts an audio section in front of
    // the video, the second sets the video port to 0, which in SDP marks a rejected section, and
    // the third leaves no video section at all.
    void unacceptableOffersFail_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("audio line") << QStringLiteral("m=video ") << QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nm=video ");
        QTest::newRow("video port 0") << QStringLiteral("m=video 9 ") << QStringLiteral("m=video 0 ");
        QTest::newRow("no video line") << QStringLiteral("m=video 9 ") << QStringLiteral("m=text 9 ");
    }

    void unacceptableOffersFail() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        Peers peers(m_display->displayName());
        // The host must see only the altered offer, never the genuine one.
        peers.forwardViewer = false;
        peers.startHost();
        peers.startViewer();
        // at(0) throws instead of waiting, so the offer must have been recorded by the time
        // startViewer returns.
        auto offer = peers.viewerMessages("offer").at(0);
        QString sdp = QString::fromStdString(offer["sdp"].get<std::string>());
        // If the SDP were worded differently, the replacement would do nothing and the host would
        // get a valid offer.
        QVERIFY(sdp.contains(from));
        sdp.replace(from, to);
        offer["sdp"] = sdp.toStdString();
        // The failure shows in two places: the caller's task throws, and the service keeps the
        // failed status and the message.
        QVERIFY_THROWS_EXCEPTION(UserError, runTask(peers.host.handleSignal(offer)));
        QCOMPARE(peers.host.status(), WebRtcStatus::failed);
        QCOMPARE(peers.host.error().value_or(QStringLiteral("(none)")), negotiationFailed);
    }

    void malformedCandidateFails() {
        Peers peers(m_display->displayName());
        peers.startHost();
        // The inner candidate is a number where a string belongs. Unlike a null candidate, which
        // is ignored, this ends the negotiation.
        QVERIFY_THROWS_EXCEPTION(UserError,
                                 runTask(peers.host.handleSignal(json{{"type", "candidate"},
                                                                      {"candidate", {{"candidate", 5}}}})));
        QCOMPARE(peers.host.error().value_or(QStringLiteral("(none)")), negotiationFailed);
    }

    void hostClosesExtraDataChannels() {
        Peers peers(m_display->displayName());
        peers.startHost();
        peers.startViewer();
        QVERIFY(waitUntil([&] { return peers.bothConnected(); }, 20s));
        rtc::DataChannelInit init;
        // Opened on the peer connection directly, past the service, once the regular channel is
        // up. Both must be closed, whichever label they carry.
        auto second = peers.viewer.peerConnection()->createDataChannel(QStringLiteral("input"), init);
        auto other = peers.viewer.peerConnection()->createDataChannel(QStringLiteral("other"), init);
        QVERIFY(waitUntil(
            [&] {
                return second->readyState() == rtc::DataChannelState::closed &&
                       other->readyState() == rtc::DataChannelState::closed;
            },
            10s));
        QVERIFY(peers.bothConnected());
        QSignalSpy atHost(&peers.host, &WebRtcService::incomingData);
        // Shows that closing the extras left the regular channel usable, not merely reported as
        // connected.
        runTask(peers.viewer.send(QStringLiteral("still here")));
        QVERIFY(waitUntil([&] { return atHost.count() == 1; }, 5s));
    }

    // Sends texts around the limit of 4096 UTF-16 units and watches two places at the host: the
    // data channel itself and the service's signal. Both must show just the two texts that fit.
    void oversizedTextsAreDropped() {
        Peers peers(m_display->displayName());
        peers.startHost();
        // The host's end of the channel, as the adapter hands it over.
        std::shared_ptr<rtc::DataChannel> hostChannel;
        std::unique_ptr<QSignalSpy> fromAdapter;
        // The host's peer connection exists once the host has started, and the channel arrives
        // only after the viewer starts; connecting between the two catches it.
        QObject::connect(peers.host.peerConnection().get(), &rtc::PeerConnection::dataChannel,
                         [&](const std::shared_ptr<rtc::DataChannel>& channel) {
                             // Holding the channel keeps the spied object alive until the counts
                             // are read.
                             hostChannel = channel;
                             fromAdapter =
                                 std::make_unique<QSignalSpy>(channel.get(), &rtc::DataChannel::textMessage);
                         });
        peers.startViewer();
        QVERIFY(waitUntil([&] { return peers.bothConnected(); }, 20s));
        QVERIFY(fromAdapter);
        QSignalSpy atHost(&peers.host, &WebRtcService::incomingData);
        runTask(peers.viewer.send(QString(4097, u'x')));
        // A character outside the BMP counts twice, as in a QString: 2049 of them are too long,
        // 2048 just fit.
        const QString face = QStringLiteral("\U0001F600");
        runTask(peers.viewer.send(face.repeated(2049)));
        // In UTF-8 this text takes 8192 bytes, so its arrival also shows that the limit is not
        // counted in bytes.
        runTask(peers.viewer.send(face.repeated(2048)));
        runTask(peers.viewer.send(QString(4096, u'y')));
        // The last text sent is one that fits, so on an ordered channel its arrival means the
        // three before it have been dealt with.
        QVERIFY(waitUntil([&] { return atHost.count() == 2; }, 5s));
        QCOMPARE(atHost.at(0).at(0).toString(), face.repeated(2048));
        QCOMPARE(atHost.at(1).at(0).toString(), QString(4096, u'y'));
        // The channel is ordered, so the longer texts arrived first: the adapter dropped them
        // on arrival instead of handing them on.
        QCOMPARE(fromAdapter->count(), 2);
        QCOMPARE(fromAdapter->at(0).at(0).toString(), face.repeated(2048));
    }

    // A pipeline whose stop outlasts its PeerConnection (a disposal past the caller's bound)
    // still calls back while it stops: here the ICE candidates the answer started gathering,
    // usually still on their way when the object goes. None of them may reach it.
    void peerConnectionDestroyedWhileItStops_data() {
        QTest::addColumn<int>("round");
        // The number only names the row and is never fetched: the rounds are identical, repeated
        // because the outcome depends on timing.
        for (int round = 1; round <= 5; ++round) QTest::addRow("round %d", round) << round;
    }

    // Uses bare peer connections without the service, negotiated just far enough for the host to
    // start gathering. There is no check at the end: the test passes if the late callbacks do no
    // harm and the disposal finishes within its bound.
    void peerConnectionDestroyedWhileItStops() {
        const json configuration{{"iceServers", json::array({{{"urls", {WebRtcPeerPair<>::loopbackStun.toStdString()}}}})}};
        auto viewer = std::make_shared<rtc::PeerConnection>(configuration);
        auto host = std::make_shared<rtc::PeerConnection>(configuration);
        // Created before the offer: with audio and video both declined, the channel is what gives
        // the offer something to negotiate.
        auto channel = viewer->createDataChannel(QStringLiteral("input"), rtc::DataChannelInit{});
        const json noMedia{{"mandatory", {{"OfferToReceiveAudio", false}, {"OfferToReceiveVideo", false}}}};
        const auto offer = runTask(viewer->createOffer(noMedia));
        runTask(viewer->setLocalDescription(offer));
        runTask(host->setRemoteDescription(offer));
        const auto answer = runTask(host->createAnswer(noMedia));
        runTask(host->setLocalDescription(answer));

        // The disposal keeps the adapter's state alive after the object is gone.
        auto stopping = host->dispose();
        host.reset();
        runTask(std::move(stopping), 10s);
        runTask(viewer->dispose());
    }

    void sendNeedsAnOpenChannel() {
        Peers peers(m_display->displayName());
        // Neither side was started, so there is no channel to send on; the host's quality setting
        // is refused in the same way.
        QVERIFY_THROWS_EXCEPTION(UserError, runTask(peers.viewer.send(QStringLiteral("x"))));
        QVERIFY_THROWS_EXCEPTION(UserError, runTask(peers.host.setQuality(VideoQuality::low)));
    }

    void startWaitsForTheRunningRelease() {
        Peers peers(m_display->displayName());
        peers.startHost();
        QVERIFY(peers.host.localStream());
        // Set after the host has started, so that the coming stop is slow enough for the new start
        // to fall inside it.
        peers.capture.script->stopDelay = 600ms;
        auto closing = peers.host.close();
        auto starting = peers.host.start(false, sessionId, std::nullopt, peers.source());
        // Start was called but has not moved on to connecting, because the release is still in its
        // delay.
        QCOMPARE(peers.host.status(), WebRtcStatus::idle);
        runTask(std::move(closing), 10s);
        runTask(std::move(starting), 15s);
        QCOMPARE(peers.host.status(), WebRtcStatus::connecting);
        // A start that did not wait would put the second "open" between "stop" and "stopped".
        const std::vector<QString> expected{QStringLiteral("open"), QStringLiteral("stop"), QStringLiteral("stopped"),
                                            QStringLiteral("open")};
        QCOMPARE(peers.capture.script->log, expected);
        runTask(peers.host.close());
    }

    // One failing stop must not keep the rest of the close from happening, and the service must
    // keep hold of the capture so that a second close can finish the job.
    void failedCaptureStopReleasesTheRestAndIsRetried() {
        Peers peers(m_display->displayName());
        peers.startHost();
        peers.startViewer();
        QVERIFY(waitUntil([&] { return peers.bothConnected(); }, 20s));
        peers.capture.script->failingStops = 1;
        // The service drops its reference on close; this one lets the test ask the object itself
        // whether it was disposed of.
        const auto hostPeer = peers.host.peerConnection();

        bool threw = false;
        // Caught by hand instead of with the macro, so that a failure can print the script's log.
        try {
            runTask(peers.host.close(), 10s);
        } catch (const UserError&) {
            threw = true;
        }
        QVERIFY2(threw, qPrintable(QStringList(peers.capture.script->log.begin(), peers.capture.script->log.end()).join(u',')));
        QCOMPARE(peers.host.status(), WebRtcStatus::idle);
        QVERIFY(peers.host.localStream()); // the capture is still held
        QVERIFY(!peers.host.peerConnection());
        // The peer connection was disposed of anyway.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(hostPeer->getStats()));

        // The script's failure is used up, so this close stops the capture that the first one left
        // running, and only now is the local stream given up.
        runTask(peers.host.close(), 10s);
        QVERIFY(!peers.host.localStream());
        // Two stops for a single "open": the retry works on the same lease.
        const std::vector<QString> expected{QStringLiteral("open"), QStringLiteral("stop"),
                                            QStringLiteral("stop failed"), QStringLiteral("stop"),
                                            QStringLiteral("stopped")};
        QCOMPARE(peers.capture.script->log, expected);
    }
};

QTEST_GUILESS_MAIN(TstWebRtcNegotiation)
#include "tst_webrtc_negotiation.moc"
