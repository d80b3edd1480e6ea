#include "platform/rtc/freeze_counter.h"

#include <algorithm>
#include <utility>

namespace corvana::rtc {

void FreezeCounter::frameDecoded(Clock::time_point at) {
    const std::optional<Clock::time_point> last = std::exchange(m_last, at);
    if (!last) return;
    const Clock::duration gap = std::max(Clock::duration::zero(), at - *last);
    const bool knowInterval = !m_intervals.empty();
    const Clock::duration interval = knowInterval ? m_intervalSum / Clock::rep(m_intervals.size()) : Clock::duration{};
    if (knowInterval && gap > interval * intervalsPerFreeze && gap >= minimumFreeze) {
        ++m_count;
        m_total += gap;
        m_longest = std::max(m_longest, gap);
        return; // a freeze says nothing about the stream's frame rate
    }
    m_intervals.push_back(gap);
    m_intervalSum += gap;
    if (m_intervals.size() > intervalWindow) {
        m_intervalSum -= m_intervals.front();
        m_intervals.pop_front();
    }
}

} // namespace corvana::rtc
