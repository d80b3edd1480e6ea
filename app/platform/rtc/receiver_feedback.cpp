#include "platform/rtc/receiver_feedback.h"

#include <algorithm>

namespace corvana::rtc {

void ReceiverFeedback::setMediaSsrc(quint32 ssrc) {
    std::lock_guard lock(m_mutex);
    if (m_mediaSsrc != ssrc) m_latest.reset(); // reports about another stream say nothing about this one
    m_mediaSsrc = ssrc;
}

std::optional<quint32> ReceiverFeedback::mediaSsrc() const {
    std::lock_guard lock(m_mutex);
    return m_mediaSsrc;
}

void ReceiverFeedback::senderReportSent(quint64 ntpTime, qint64 nowUs) {
    std::lock_guard lock(m_mutex);
    m_sent[m_nextSent] = Sent{quint32((ntpTime >> 16) & 0xffffffffu), nowUs};
    m_nextSent = (m_nextSent + 1) % remembered;
}

void ReceiverFeedback::reportBlockReceived(quint32 ssrc, quint8 fractionLost, qint32 packetsLost,
                                           quint32 lastSenderReport, quint32 delaySinceLastSenderReport,
                                           qint64 nowUs) {
    std::lock_guard lock(m_mutex);
    if (!m_mediaSsrc || ssrc != *m_mediaSsrc) return;
    Report report;
    report.sequence = m_latest ? m_latest->sequence + 1 : 1;
    report.fractionLost = double(fractionLost) / 256.0;
    report.packetsLost = packetsLost;
    // LSR 0: the viewer has had no sender report yet, so there is no round trip to measure.
    if (lastSenderReport != 0) {
        for (const Sent& sent : m_sent) {
            if (sent.atUs == 0 || sent.middle != lastSenderReport) continue;
            // DLSR counts in units of 1/65536 s.
            const double ms = double(nowUs - sent.atUs) / 1000.0 - double(delaySinceLastSenderReport) * 1000.0 / 65536.0;
            report.roundTripMs = std::max(0.0, ms);
            break;
        }
    }
    m_latest = report;
}

std::optional<ReceiverFeedback::Report> ReceiverFeedback::latest() const {
    std::lock_guard lock(m_mutex);
    return m_latest;
}

} // namespace corvana::rtc
