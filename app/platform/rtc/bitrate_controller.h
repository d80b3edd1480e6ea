#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>

namespace corvana::rtc {

// The host's video bitrate under congestion: lowered quickly when the viewer's receiver reports
// show loss or a growing queue, raised slowly while the path is clean, always between a floor
// that keeps text readable and the quality preset's maximum (the ceiling). Pure: it only turns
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
    // On congestion the target drops to this share of what the viewer received.
    static constexpr double backoffShare = 0.85;
    // Without a delivered rate, a queue alone scales the target by this.
    static constexpr double queueBackoff = 0.85;
    // Probing up: this fraction of the target per second of clean feedback.
    static constexpr double increasePerSecond = 0.08;
    // No probing for this long after a decrease: the queue must drain first.
    static constexpr std::chrono::milliseconds holdAfterDecrease{2000};
    // Two decreases at least this far apart: the reports right after a decrease still describe
    // the queue from before it, and answering them again would overshoot.
    static constexpr std::chrono::milliseconds decreaseSpacing{1000};
    // One decrease keeps at least this share of the target, however noisy the measured rate.
    static constexpr double deepestStep = 0.25;

    // One receiver report, as the host's statistics show it.
    struct Feedback {
        Clock::time_point at;
        double fractionLost = 0;                // 0 … 1, since the previous report
        std::optional<double> roundTripMs;      // from the report's timing
        std::optional<double> sentBitsPerSecond; // what the host sent lately
    };

    explicit BitrateController(qint64 ceiling);

    qint64 target() const { return m_target; }
    qint64 ceiling() const { return m_ceiling; }

    // A new preset. A target that congestion has not lowered (or that has probed back up to the
    // ceiling since) follows the new ceiling at once: nothing showed that the path is narrower.
    void setCeiling(qint64 ceiling);
    // Returns the new target.
    qint64 onFeedback(const Feedback& feedback);

private:
    qint64 clamp(double bitrate) const;
    void decrease(const Feedback& feedback, double factor);

    qint64 m_ceiling;
    qint64 m_target;
    bool m_constrained = false; // lowered by congestion and not yet probed back to the ceiling
    std::optional<double> m_lowestRoundTripMs;
    std::optional<Clock::time_point> m_lastDecrease;
    std::optional<Clock::time_point> m_lastFeedback;
};

} // namespace corvana::rtc
