#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>

namespace corvana::rtc {

// The host's video bitrate under congestion: lowered when the viewer's receiver reports show
// loss or a growing queue, raised while the path is clean (slowly near the rate at which the
// path last showed congestion, quickly elsewhere), always between a floor that keeps text
// readable and the quality preset's maximum (the ceiling). Pure: it only turns
// feedback into a target; its owner applies the target to the encoder. See
// docs/bitrate-adaptation.md for the reasoning behind the constants.
class BitrateController {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr qint64 floorBitrate = 300'000;
    // Loss above this is congestion: the path cannot carry what we send.
    static constexpr double heavyLoss = 0.10;
    // Loss below this is noise a clean path also has; between the two the target holds.
    static constexpr double lightLoss = 0.02;
    // Round trip above the lowest one seen by this much is a queue building up on the path.
    static constexpr std::chrono::milliseconds queueingDelay{100};
    // On congestion the target drops to this share of what got through.
    static constexpr double backoffShare = 0.85;
    // A queue without loss scales the target by this; when the encoder sent at least
    // `busyEncoderShare` of its target, the target also drops to `backoffShare` of what was sent.
    static constexpr double queueBackoff = 0.85;
    static constexpr double busyEncoderShare = 0.5;
    // Probing up, per second of clean feedback, as a fraction of the target. Carefully in the
    // last quarter under the rate at which the path last showed congestion (a full queue there
    // is what the probing risks), a little faster just past it, and quickly everywhere else:
    // far under it, and once the target has passed it cleanly (the path got wider).
    static constexpr double increaseFree = 0.25;
    static constexpr double increaseBelowLimit = 0.03;
    static constexpr double increaseAboveLimit = 0.08;
    static constexpr double belowLimit = 0.25;
    static constexpr double pastLimit = 0.12;
    // No probing for this long after a decrease: the queue must drain first.
    static constexpr std::chrono::milliseconds holdAfterDecrease{2000};
    // Two decreases at least this far apart: the reports right after a decrease still describe
    // the queue from before it, and answering them again would overshoot.
    static constexpr std::chrono::milliseconds decreaseSpacing{1000};
    // One decrease keeps at least this share of the target, however noisy the measured rate.
    static constexpr double deepestStep = 0.25;
    // The largest encoded frame, in milliseconds at the bitrate (the encoder's rate buffer).
    // Frames leave in one burst (there is no pacer): normally a key frame may take this long,
    // but once congestion has lowered the target the queue ahead may be shallow, and a burst
    // that overflows it loses most of a frame and freezes the picture until a key frame.
    static constexpr unsigned frameBufferMs = 150;
    static constexpr unsigned constrainedFrameBufferMs = 50;
    static unsigned frameBufferFor(qint64 bitrate, qint64 ceiling) {
        return bitrate < ceiling ? constrainedFrameBufferMs : frameBufferMs;
    }

    // One receiver report, as the host's statistics show it.
    struct Feedback {
        Clock::time_point at;
        double fractionLost = 0;                 // 0 … 1, since the previous report
        std::optional<double> roundTripMs;       // from the report's timing
        std::optional<double> sentBitsPerSecond; // what the host sent lately, resends included
    };

    explicit BitrateController(qint64 ceiling);

    qint64 target() const { return m_target; }
    qint64 ceiling() const { return m_ceiling; }
    // The target at which the path last showed congestion; none while nothing showed it, or
    // once probing has passed it cleanly.
    std::optional<qint64> congestedAt() const { return m_congestedAt; }

    // A new preset. A target that congestion has not lowered (or that has probed back up to the
    // ceiling since) follows the new ceiling at once: nothing showed that the path is narrower.
    void setCeiling(qint64 ceiling);
    // Returns the new target.
    qint64 onFeedback(const Feedback& feedback);

private:
    qint64 clamp(double bitrate) const;
    void decrease(const Feedback& feedback, double factor, bool pathWasFull);
    void increase(double seconds);

    qint64 m_ceiling;
    qint64 m_target;
    bool m_constrained = false; // lowered by congestion and not yet probed back to the ceiling
    std::optional<qint64> m_congestedAt;
    std::optional<double> m_lowestRoundTripMs;
    std::optional<Clock::time_point> m_lastDecrease;
    std::optional<Clock::time_point> m_lastFeedback;
};

} // namespace corvana::rtc
