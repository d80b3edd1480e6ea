#pragma once

#include <chrono>
#include <deque>
#include <optional>

namespace corvana::rtc {

// Counts the freezes of a decoded video stream: a gap between two decoded frames longer than
// three of the stream's recent frame intervals and at least 150 ms. The whole gap counts as
// frozen time. Not thread-safe; its owner serialises the calls.
class FreezeCounter {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds minimumFreeze{150};
    static constexpr int intervalsPerFreeze = 3;
    // How many recent intervals make the stream's frame interval.
    static constexpr size_t intervalWindow = 30;

    // A frame was decoded at `at` (not earlier than the previous one).
    void frameDecoded(Clock::time_point at);

    int freezeCount() const { return m_count; }
    Clock::duration totalFrozen() const { return m_total; }
    Clock::duration longestFreeze() const { return m_longest; }

private:
    std::optional<Clock::time_point> m_last;
    std::deque<Clock::duration> m_intervals; // recent gaps that were not freezes
    Clock::duration m_intervalSum{};
    int m_count = 0;
    Clock::duration m_total{};
    Clock::duration m_longest{};
};

} // namespace corvana::rtc
