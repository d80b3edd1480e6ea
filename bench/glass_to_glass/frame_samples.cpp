/*
 * Turns a stream of decoded frames into latency, frame rate and freeze figures for one window,
 * with one mutex around the shared state. A frame's time feeds the freeze counter, while only a
 * changed counter value can add a latency. reset() empties the window but keeps the last value and
 * frame time, so a value already seen is not counted again.
 */
#include "frame_samples.h"

#include <algorithm>

using corvana::rtc::FreezeCounter;

namespace {

FreezeCounter::Clock::time_point steadyAt(qint64 ns) {
    return FreezeCounter::Clock::time_point(std::chrono::duration_cast<FreezeCounter::Clock::duration>(
        std::chrono::nanoseconds(ns)));
}

double milliseconds(FreezeCounter::Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    // Truncates to an index and clamps it to the last element: with 4 values, p 50 gives index 2
    // (the third smallest), and p 100 gives 4, clamped to 3.
    const size_t index = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    return values[index];
}

void FrameSamples::frame(const CounterPainter& painter, std::optional<int> value, qint64 now) {
    std::lock_guard lock(m_mutex);
    // Every decoded frame counts for freezes, readable or not; arrivals out of order (two
    // threads racing) are not a frame interval.
    if (!m_lastFrameNs || now >= *m_lastFrameNs) {
        m_freezes.frameDecoded(steadyAt(now));
        m_lastFrameNs = now;
    }
    // A repeat of the last value says nothing new about latency, so it counts neither here nor in
    // fps, though it did feed the freeze counter above.
    if (!value || *value == m_last) return;
    m_last = *value;
    const qint64 drawn = painter.drawnAt(*value);
    // Without a draw time, or with one after the decode, there is no latency to take; the value is
    // left out of fps too.
    if (drawn <= 0 || now < drawn) return;
    ++m_delivered;
    m_latenciesMs.push_back(double(now - drawn) / 1e6);
}

void FrameSamples::reset() {
    std::lock_guard lock(m_mutex);
    m_latenciesMs.clear();
    m_delivered = 0;
    // A gap that spans the window's start still counts: the new counter starts at the last frame.
    m_freezes = FreezeCounter();
    if (m_lastFrameNs) m_freezes.frameDecoded(steadyAt(*m_lastFrameNs));
}

std::vector<double> FrameSamples::latencies() {
    std::lock_guard lock(m_mutex);
    return m_latenciesMs;
}

nlohmann::json FrameSamples::figures(double seconds) {
    std::lock_guard lock(m_mutex);
    const double minutes = seconds / 60.0;
    return nlohmann::json{{"fps", double(m_delivered) / seconds},
                          {"p50_ms", percentile(m_latenciesMs, 50)},
                          {"p95_ms", percentile(m_latenciesMs, 95)},
                          {"p99_ms", percentile(m_latenciesMs, 99)},
                          {"freezes", m_freezes.freezeCount()},
                          {"freezes_per_minute", minutes > 0 ? double(m_freezes.freezeCount()) / minutes : 0.0},
                          {"frozen_ms", milliseconds(m_freezes.totalFrozen())},
                          {"longest_freeze_ms", milliseconds(m_freezes.longestFreeze())}};
}
