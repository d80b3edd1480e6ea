/*
 * Counts outgoing bytes and holds resends to a token bucket. setVideoBitrate only stores the
 * budget, which admit reads afresh for each resend; media packets skip the bucket and its lock.
 */
#include "platform/rtc/send_meter.h"

#include <algorithm>

namespace corvana::rtc {

void SendMeter::setVideoBitrate(qint64 bitsPerSecond) {
    m_budgetBitsPerSecond.store(qint64(double(std::max<qint64>(0, bitsPerSecond)) * retransmissionShare));
}

bool SendMeter::admit(int payloadType, quint64 bytes, qint64 nowUs) {
    if (payloadType != mediaPayloadType) {
        const qint64 budget = m_budgetBitsPerSecond.load();
        if (budget > 0) {
            std::lock_guard lock(m_mutex);
            const double rate = double(budget) / 8.0; // bytes per second
            // The bucket starts full: the first resends after a quiet spell go at once.
            const double seconds = m_lastUs == 0 ? burstSeconds : double(nowUs - m_lastUs) / 1e6;
            m_lastUs = nowUs;
            // At 2,500,000 bit/s of video the budget is 93,750 bytes per second and the bucket
            // holds at most 23,437.5 bytes. Time running backwards adds nothing.
            m_tokens = std::min(rate * burstSeconds, m_tokens + rate * std::max(0.0, seconds));
            if (m_tokens < double(bytes)) {
                m_dropped.fetch_add(1);
                return false;
            }
            m_tokens -= double(bytes);
        }
        m_retransmitted.fetch_add(bytes);
    }
    m_bytes.fetch_add(bytes);
    return true;
}

} // namespace corvana::rtc
