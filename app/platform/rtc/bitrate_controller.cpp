#include "platform/rtc/bitrate_controller.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvana::rtc {

BitrateController::BitrateController(qint64 ceiling)
    : m_ceiling(std::max<qint64>(1, ceiling)), m_target(m_ceiling) {}

qint64 BitrateController::clamp(double bitrate) const {
    const qint64 floor = std::min(floorBitrate, m_ceiling);
    return std::clamp(qint64(std::llround(bitrate)), floor, m_ceiling);
}

void BitrateController::setCeiling(qint64 ceiling) {
    m_ceiling = std::max<qint64>(1, ceiling);
    m_target = m_constrained ? clamp(double(m_target)) : m_ceiling;
}

void BitrateController::decrease(const Feedback& feedback, double factor, bool pathWasFull) {
    if (m_lastDecrease && feedback.at - *m_lastDecrease < decreaseSpacing) return;
    double next = double(m_target) * factor;
    // Once the path showed it was full at the rate we sent, what actually got through is the
    // best measure of it; a little under that lets the queue drain. Too low a guess costs
    // little: probing climbs quickly back to where the congestion began.
    if (pathWasFull && feedback.sentBitsPerSecond && *feedback.sentBitsPerSecond > 0) {
        const double delivered = *feedback.sentBitsPerSecond * (1.0 - std::clamp(feedback.fractionLost, 0.0, 1.0));
        next = std::min(next, delivered * backoffShare);
    }
    next = std::max(next, double(m_target) * deepestStep);
    m_congestedAt = m_target;
    m_target = clamp(next);
    m_lastDecrease = feedback.at;
    m_constrained = true;
}

void BitrateController::increase(double seconds) {
    double rate = increaseFree;
    if (m_congestedAt) {
        const double limit = double(*m_congestedAt);
        if (double(m_target) > limit * (1.0 + pastLimit)) {
            m_congestedAt.reset(); // passed without trouble: that limit is gone
        } else if (double(m_target) >= limit) {
            rate = increaseAboveLimit;
        } else if (double(m_target) >= limit * (1.0 - belowLimit)) {
            rate = increaseBelowLimit;
        }
    }
    const double raised = double(m_target) * (1.0 + rate * seconds);
    // At least a few kilobits, so a target near the floor still moves.
    m_target = clamp(std::max(raised, double(m_target) + 10'000.0 * seconds));
    if (m_target >= m_ceiling) {
        m_constrained = false;
        m_congestedAt.reset();
    }
}

qint64 BitrateController::onFeedback(const Feedback& feedback) {
    const std::optional<Clock::time_point> previous = std::exchange(m_lastFeedback, feedback.at);
    bool queueing = false;
    if (feedback.roundTripMs && *feedback.roundTripMs >= 0) {
        if (!m_lowestRoundTripMs || *feedback.roundTripMs < *m_lowestRoundTripMs) m_lowestRoundTripMs = feedback.roundTripMs;
        queueing = *feedback.roundTripMs - *m_lowestRoundTripMs > double(queueingDelay.count());
    }
    const double loss = std::clamp(feedback.fractionLost, 0.0, 1.0);

    if (loss > heavyLoss) {
        decrease(feedback, 1.0 - loss / 2.0, true);
    } else if (queueing) {
        // A queue says the path was full at what we sent only when the encoder used most of its
        // target; an encoder far under it (or a round trip stretched by a busy machine, which
        // looks the same) says nothing of the path's rate, and the target is only scaled.
        const bool encoderBusy =
            feedback.sentBitsPerSecond && *feedback.sentBitsPerSecond >= double(m_target) * busyEncoderShare;
        decrease(feedback, queueBackoff, encoderBusy);
    } else if (loss < lightLoss && previous &&
               (!m_lastDecrease || feedback.at - *m_lastDecrease >= holdAfterDecrease)) {
        increase(std::clamp(std::chrono::duration<double>(feedback.at - *previous).count(), 0.0, 1.0));
    }
    return m_target;
}

} // namespace corvana::rtc
