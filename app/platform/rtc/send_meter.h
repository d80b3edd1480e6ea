#pragma once

#include <QtGlobal>

#include <atomic>
#include <mutex>

namespace corvana::rtc {

// What the video sender puts on the wire, counted where media and retransmissions leave the
// retransmission sender (the statistics' byte counts lag by seconds under congestion), and a
// budget for the retransmissions. GStreamer's retransmission sender resends whatever is asked
// for: on a congested path every resent packet is lost again and asked for again, and the
// resends grew to more than the media's own rate. Over budget, a resend is dropped; the packet
// is then repaired by a key frame, if at all. Thread-safe.
class SendMeter {
public:
    // Resends may take this share of the video bitrate.
    static constexpr double retransmissionShare = 0.3;
    // The budget's bucket holds this much time at the budget's rate.
    static constexpr double burstSeconds = 0.25;
    // The media's payload type; anything else leaving the sender is a resend.
    static constexpr int mediaPayloadType = 96;

    // All bytes sent (media and resends) since the start.
    quint64 bytesSent() const { return m_bytes.load(); }
    quint64 retransmittedBytes() const { return m_retransmitted.load(); }
    quint64 droppedRetransmissions() const { return m_dropped.load(); }
    // The video's current bitrate; 0 leaves resends unlimited.
    void setVideoBitrate(qint64 bitsPerSecond);

    // A packet of `bytes` with payload type `payloadType` leaves at `nowUs` (monotonic
    // microseconds); false drops it.
    bool admit(int payloadType, quint64 bytes, qint64 nowUs);

private:
    std::atomic<quint64> m_bytes{0};
    std::atomic<quint64> m_retransmitted{0};
    std::atomic<quint64> m_dropped{0};
    std::atomic<qint64> m_budgetBitsPerSecond{0};
    std::mutex m_mutex; // the bucket
    double m_tokens = 0; // bytes
    qint64 m_lastUs = 0;
};

} // namespace corvana::rtc
