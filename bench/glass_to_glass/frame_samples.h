#pragma once

#include "counter_painter.h"

#include "platform/rtc/freeze_counter.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <vector>

// The frames a viewer decoded during one measuring window: the latency of each new counter
// value (painted → decoded), how many values arrived, and the freezes between decoded frames.
// Thread-safe: the raw pipeline reports from a streaming thread.
class FrameSamples {
public:
    // A frame decoded at `now` (steady-clock nanoseconds) showing `value`, or no readable value.
    void frame(const CounterPainter& painter, std::optional<int> value, qint64 now);
    // Starts a new window.
    void reset();
    // The window's figures over `seconds`: fps, p50/p95/p99 latency, freezes per minute, total
    // and longest frozen time.
    nlohmann::json figures(double seconds);
    std::vector<double> latencies();

private:
    std::mutex m_mutex;
    std::vector<double> m_latenciesMs;
    int m_delivered = 0;
    int m_last = -1;
    std::optional<qint64> m_lastFrameNs;
    corvana::rtc::FreezeCounter m_freezes;
};

// The `p`th percentile of `values`, -1 when there are none.
double percentile(std::vector<double> values, double p);
