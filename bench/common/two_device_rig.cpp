/*
 * Brings up a virtual screen, a signalling server and two peer stacks for benchmarks, and picks
 * percentiles from measured values. The constructor does all the work in that order and records
 * the first failure in m_problem instead of throwing it.
 */
#include "two_device_rig.h"

#include "services/signaling/signaling_service.h"
#include "task_runner.h"

#include <algorithm>

namespace corvana::bench {

namespace {
// Nothing answers there: ICE stays on this machine.
const QString kLocalStun = QStringLiteral("stun:127.0.0.1:9");
} // namespace

// After an early return the stacks are still null, so problem() must be checked before host(),
// viewer() or hostId() is used.
TwoDeviceRig::TwoDeviceRig(int width, int height) {
    try {
        m_xvfb = std::make_unique<testing::XvfbScreen>(QSize(width, height));
    } catch (...) {
        m_problem = "Xvfb did not start";
        return;
    }
    m_display = std::make_unique<testing::ScopedDisplayVariable>(m_xvfb->displayName());
    if (!m_server.start()) {
        m_problem = "corvana-signal did not start";
        return;
    }
    m_host = std::make_unique<peer::PeerStack>(m_server.url(), m_profiles.filePath(QStringLiteral("host")), kLocalStun);
    m_viewer = std::make_unique<peer::PeerStack>(m_server.url(), m_profiles.filePath(QStringLiteral("viewer")), kLocalStun);
    m_host->start();
    m_viewer->start();
    const bool registered = testing::waitUntil(
        [&] {
            return m_host->signaling().state().status() == SignalingStatus::connected &&
                   m_viewer->signaling().state().status() == SignalingStatus::connected;
        },
        std::chrono::seconds(20));
    if (!registered) m_problem = "registration";
}

QString TwoDeviceRig::hostId() { return m_host->signaling().state().deviceId().value_or(QString()); }

// Sorts its own copy, so the caller's order stays. Five values at p = 0.5 give index int(0.5 * 4 +
// 0.5) = 2, the middle one; an empty list gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

} // namespace corvana::bench
