// loss_recovery.h reaches webrtcbin's headers, which GStreamer 1.22 marks unstable.
#define GST_USE_UNSTABLE_API

#include "platform/rtc/loss_recovery.h"
#include "platform/rtc/receiver_feedback.h"

#include <gst/gst.h>
#include <gst/rtp/gstrtcpbuffer.h>

#include <QTest>

#include <vector>

using namespace corvana::rtc;
using namespace corvana::rtc::detail;

namespace {

constexpr quint32 media = 0x11111111;
constexpr quint32 resends = 0x22222222;
constexpr quint32 viewer = 0x33333333;

// The report block fields the tests vary. As RTCP defines them, fractionLost counts in 1/256, so
// 64 means 0.25; packetsLost is a running total; lsr is the middle 32 bits of the NTP time in the
// last sender report received; dlsr is the delay since then in 1/65536 s.
struct Block {
    quint32 ssrc;
    quint8 fractionLost;
    qint32 packetsLost;
    quint32 lsr;
    quint32 dlsr;
};

// A receiver report from the viewer, or a sender report when `asSender`, with these blocks.
GstBuffer* reportFromViewer(const std::vector<Block>& blocks, bool asSender = false) {
    // The caller owns the returned buffer and must unref it. 1400 is only the room available for
    // packets, not the final size.
    GstBuffer* buffer = gst_rtcp_buffer_new(1400);
    GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
    gst_rtcp_buffer_map(buffer, GST_MAP_READWRITE, &rtcp);
    GstRTCPPacket packet;
    gst_rtcp_buffer_add_packet(&rtcp, asSender ? GST_RTCP_TYPE_SR : GST_RTCP_TYPE_RR, &packet);
    if (asSender) {
        gst_rtcp_packet_sr_set_sender_info(&packet, viewer, 0, 0, 0, 0);
    } else {
        gst_rtcp_packet_rr_set_ssrc(&packet, viewer);
    }
    // The two zeros are the highest sequence number and the jitter, which no test here looks at.
    for (const Block& b : blocks) gst_rtcp_packet_add_rb(&packet, b.ssrc, b.fractionLost, b.packetsLost, 0, 0, b.lsr, b.dlsr);
    // Unmapping sets the buffer's size to the packets added, so it has to happen before anyone
    // reads the buffer.
    gst_rtcp_buffer_unmap(&rtcp);
    return buffer;
}

// A sender report without blocks, as our side would send it. Only the SSRC and the NTP time
// matter: the time is what a viewer later echoes as LSR.
GstBuffer* ourSenderReport(quint32 ssrc, quint64 ntpTime) {
    GstBuffer* buffer = gst_rtcp_buffer_new(1400);
    GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
    gst_rtcp_buffer_map(buffer, GST_MAP_READWRITE, &rtcp);
    GstRTCPPacket packet;
    gst_rtcp_buffer_add_packet(&rtcp, GST_RTCP_TYPE_SR, &packet);
    gst_rtcp_packet_sr_set_sender_info(&packet, ssrc, ntpTime, 0, 0, 0);
    gst_rtcp_buffer_unmap(&rtcp);
    return buffer;
}

// Feeds one report in as if it arrived at atUs, in microseconds. The buffer is released right
// after the call, so the feedback can only rely on what it took from it by then.
void readReport(ReceiverFeedback& feedback, const std::vector<Block>& blocks, qint64 atUs, bool asSender = false) {
    GstBuffer* buffer = reportFromViewer(blocks, asSender);
    readReportBlocks(buffer, feedback, atUs);
    gst_buffer_unref(buffer);
}

} // namespace

// Lets QTest carry the block lists as a data column. The macro specialises a Qt template, so it
// must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<Block>)

class TstReceiverFeedback : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // GStreamer has to be initialised before the first buffer is created.
    void initTestCase() { gst_init(nullptr, nullptr); }

    // A viewer that receives resends reports on both streams in one packet, in either order;
    // only the video's block says how the video fares.
    void onlyTheVideosBlockCounts_data() {
        QTest::addColumn<std::vector<Block>>("blocks");
        QTest::addColumn<bool>("asSender");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<double>("fractionLost");
        QTest::addColumn<int>("packetsLost");
        const Block video{media, 64, 10, 0, 0};
        // Figures far from the video's, so picking the wrong block shows at once: 200/256 is about
        // 0.78 against 0.25, and 900 lost against 10.
        const Block resent{resends, 200, 900, 0, 0};
        QTest::newRow("video only") << std::vector<Block>{video} << false << true << 0.25 << 10;
        QTest::newRow("video, then resends") << std::vector<Block>{video, resent} << false << true << 0.25 << 10;
        QTest::newRow("resends, then video") << std::vector<Block>{resent, video} << false << true << 0.25 << 10;
        QTest::newRow("in a sender report") << std::vector<Block>{resent, video} << true << true << 0.25 << 10;
        QTest::newRow("resends only") << std::vector<Block>{resent} << false << false << 0.0 << 0;
        QTest::newRow("another stream") << std::vector<Block>{{0x44444444, 10, 1, 0, 0}} << false << false << 0.0 << 0;
    }
    void onlyTheVideosBlockCounts() {
        QFETCH(std::vector<Block>, blocks);
        QFETCH(bool, asSender);
        QFETCH(bool, reported);
        QFETCH(double, fractionLost);
        QFETCH(int, packetsLost);
        ReceiverFeedback feedback;
        // The SSRC must be set before the report is read, since blocks are matched against it.
        feedback.setMediaSsrc(media);
        readReport(feedback, blocks, 1'000'000, asSender);
        const auto report = feedback.latest();
        QCOMPARE(report.has_value(), reported);
        if (!reported) return;
        QCOMPARE(report->fractionLost, fractionLost);
        QCOMPARE(report->packetsLost, packetsLost);
        // One packet with two blocks still counts as one report, because only the video's block
        // advances the sequence.
        QCOMPARE(report->sequence, quint64(1));
    }

    // Reports on the resends, however many, never hide the video's reports that follow.
    void everyVideoReportIsNew() {
        ReceiverFeedback feedback;
        feedback.setMediaSsrc(media);
        for (int i = 0; i < 6; ++i) {
            // The video's figures are the same in every round, yet the sequence must rise: a
            // report is new because it arrived, not because its numbers changed. Of the twelve
            // reports read, six carry a video block, so the sequence ends at 6.
            readReport(feedback, {{media, 0, 5, 0, 0}, {resends, 30, 40 + i, 0, 0}}, 1'000'000 + i * 500'000);
            readReport(feedback, {{resends, 30, 41 + i, 0, 0}}, 1'100'000 + i * 500'000);
            QCOMPARE(feedback.latest()->sequence, quint64(i + 1));
            QCOMPARE(feedback.latest()->packetsLost, 5);
        }
    }

    // Without a media SSRC no block can be recognised as the video's, so even a well-formed one is
    // dropped rather than guessed at.
    void nothingBeforeTheVideoIsKnown() {
        ReceiverFeedback feedback;
        readReport(feedback, {{media, 64, 10, 0, 0}}, 1'000'000);
        QVERIFY(!feedback.latest());
    }

    // The round trip: from our sender report leaving to the block that echoes it, less the time
    // the viewer held it (DLSR, 1/65536 s).
    void roundTripFromTheEchoedSenderReport_data() {
        QTest::addColumn<quint32>("ssrcOfOurReport");
        QTest::addColumn<bool>("echoed");
        QTest::addColumn<double>("roundTripMs");
        QTest::newRow("echoes our video's report") << media << true << 30.0;
        QTest::newRow("echoes a report we never sent") << media << false << -1.0;
        // -1 in the last column marks rows where no round trip may be given.
        QTest::newRow("our report about the resends is not the video's") << resends << true << -1.0;
    }
    void roundTripFromTheEchoedSenderReport() {
        QFETCH(quint32, ssrcOfOurReport);
        QFETCH(bool, echoed);
        QFETCH(double, roundTripMs);
        ReceiverFeedback feedback;
        feedback.setMediaSsrc(media);
        // NTP time holds seconds in the upper 32 bits and the fraction in the lower; 0x80000000 is
        // half a second.
        const quint64 ntp = (quint64(3'900'000'000u) << 32) | 0x80000000u;
        GstBuffer* sent = ourSenderReport(ssrcOfOurReport, ntp);
        readSenderReports(sent, feedback, 5'000'000);
        gst_buffer_unref(sent);
        // LSR keeps the low 16 bits of the seconds and the high 16 of the fraction, here
        // 0x47008000. The other value matches no report we sent.
        const quint32 lsr = echoed ? quint32((ntp >> 16) & 0xffffffffu) : 0x12345678u;
        // Held 10 ms by the viewer, read 40 ms after we sent ours.
        readReport(feedback, {{media, 0, 0, lsr, 655}}, 5'040'000);
        const auto report = feedback.latest();
        // The report itself must be there in every row; a failed match costs only the round trip,
        // not the loss figures.
        QVERIFY(report);
        if (roundTripMs < 0) {
            QVERIFY(!report->roundTripMs);
        } else {
            QVERIFY(report->roundTripMs);
            // 5,040,000 less 5,000,000 µs is 40 ms, and 655/65536 s is about 9.995 ms, which
            // leaves 30.005 ms. The tolerance absorbs that rounding of DLSR.
            QVERIFY2(qAbs(*report->roundTripMs - roundTripMs) < 0.1, qPrintable(QString::number(*report->roundTripMs)));
        }
    }

    // No sender report reached the viewer yet: LSR and DLSR are zero.
    void noRoundTripBeforeTheViewerHadASenderReport() {
        ReceiverFeedback feedback;
        feedback.setMediaSsrc(media);
        readReport(feedback, {{media, 0, 0, 0, 0}}, 5'000'000);
        // The loss figures are usable without an echo, so the report must exist while its round
        // trip stays empty.
        QVERIFY(feedback.latest());
        QVERIFY(!feedback.latest()->roundTripMs);
    }

    // A new video stream (a new SSRC): the old stream's report says nothing about it.
    void aNewVideoStreamForgetsTheOldReport() {
        ReceiverFeedback feedback;
        feedback.setMediaSsrc(media);
        readReport(feedback, {{media, 64, 10, 0, 0}}, 1'000'000);
        QVERIFY(feedback.latest());
        feedback.setMediaSsrc(0x55555555);
        QVERIFY(!feedback.latest());
        // Setting the same SSRC again must do no harm: the new stream's first block is still
        // accepted afterwards.
        feedback.setMediaSsrc(0x55555555);
        readReport(feedback, {{0x55555555, 0, 1, 0, 0}}, 1'500'000);
        QCOMPARE(feedback.latest()->packetsLost, 1);
    }

    void garbageIsIgnored() {
        ReceiverFeedback feedback;
        // Set so that the empty result at the end comes from rejecting the data, not from an
        // unknown SSRC.
        feedback.setMediaSsrc(media);
        // The top two bits of 0x5a are 01, while RTCP requires version 2, so the bytes fail
        // validation at the first header.
        const QByteArray junk(40, '\x5a');
        GstBuffer* buffer = gst_buffer_new_memdup(junk.constData(), gsize(junk.size()));
        readReportBlocks(buffer, feedback, 1'000'000);
        readSenderReports(buffer, feedback, 1'000'000);
        gst_buffer_unref(buffer);
        // A null buffer must be tolerated too and leave the feedback unchanged.
        readReportBlocks(nullptr, feedback, 1'000'000);
        QVERIFY(!feedback.latest());
    }
};

QTEST_GUILESS_MAIN(TstReceiverFeedback)
#include "tst_receiver_feedback.moc"
