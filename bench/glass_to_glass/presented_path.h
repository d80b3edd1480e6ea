#pragma once

#include "counter_painter.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

namespace corvana::rtc {
class MediaStream;
}

// The viewer screen's share of the latency: the decoded frames of `stream` drawn by the
// viewer's own video item in a window on this process's display, each frame timed from its
// arrival on the UI thread (where the raw pipeline's figure ends) to the swap of the frame that
// first shows it, taken on the render thread. Also the whole path, painter to swap.
class PresentedPath {
public:
    PresentedPath(std::shared_ptr<corvana::rtc::MediaStream> stream, const CounterPainter& painter);
    ~PresentedPath();
    PresentedPath(const PresentedPath&) = delete;
    PresentedPath& operator=(const PresentedPath&) = delete;

    // Shows the window and waits until it draws the picture; false when it never did.
    bool open(std::chrono::milliseconds limit);
    // Measures for `window` after `warmup`: fps of presented frames, p50/p95 of the screen's
    // added latency and of the whole path, and the render loop in use ("threaded" when frames
    // are swapped off the UI thread, else "basic").
    nlohmann::json measure(std::chrono::milliseconds warmup, std::chrono::milliseconds window);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The viewer screen's path at the current preset, in one JSON object: the figures of
// measure(), the whole path's p50 against `baselineP50Ms` (the raw pipeline) and the goal of
// at most one 60 Hz frame interval added at p50.
nlohmann::json measurePresentedPath(std::shared_ptr<corvana::rtc::MediaStream> stream, const CounterPainter& painter,
                                    std::chrono::milliseconds warmup, std::chrono::milliseconds window,
                                    double baselineP50Ms);
