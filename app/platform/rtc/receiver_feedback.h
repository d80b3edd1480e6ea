#pragma once

#include <QtGlobal>

#include <array>
#include <mutex>
#include <optional>

namespace corvana::rtc {

// The viewer's receiver reports about the video stream, read from the RTCP the host receives.
// The statistics of the RTP session keep one report block per reporting peer, the last one
// read: a viewer that also receives our retransmission stream reports on both streams in one
// packet, and whichever block came last hid the other. While the retransmission stream's block
// came last, the host saw no report about its video at all (the bitrate then stopped adapting
// for tens of seconds), or took that stream's loss for the video's. Here only the blocks about
// the video stream count, and the round trip is measured against the sender reports we sent.
// Thread-safe: fed from the RTP session's threads, read on the main thread.
class ReceiverFeedback {
public:
    struct Report {
        quint64 sequence = 0;    // grows by one with each report block about the video
        double fractionLost = 0; // 0 … 1, since the viewer's previous report
        qint32 packetsLost = 0;  // cumulative
        std::optional<double> roundTripMs;
    };

    // The SSRC of the video stream, as its packets leave the sender.
    void setMediaSsrc(quint32 ssrc);
    std::optional<quint32> mediaSsrc() const;
    // A sender report of ours left at `nowUs` (monotonic microseconds) with this NTP timestamp.
    void senderReportSent(quint64 ntpTime, qint64 nowUs);
    // One report block of a receiver report or sender report the viewer sent, read at `nowUs`.
    // `lastSenderReport` and `delaySinceLastSenderReport` are the block's LSR and DLSR fields.
    void reportBlockReceived(quint32 ssrc, quint8 fractionLost, qint32 packetsLost, quint32 lastSenderReport,
                             quint32 delaySinceLastSenderReport, qint64 nowUs);
    // The newest report about the video; none before the first.
    std::optional<Report> latest() const;

private:
    struct Sent {
        quint32 middle = 0; // the middle 32 bits of the NTP timestamp, as LSR echoes them
        qint64 atUs = 0;
    };
    // Sender reports go out every half second; a report block echoes one of the last few.
    static constexpr std::size_t remembered = 16;

    mutable std::mutex m_mutex;
    std::optional<quint32> m_mediaSsrc;
    std::array<Sent, remembered> m_sent{};
    std::size_t m_nextSent = 0;
    std::optional<Report> m_latest;
};

} // namespace corvana::rtc
