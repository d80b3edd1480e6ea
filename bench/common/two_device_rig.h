#pragma once

#include "peer_stack.h"
#include "signal_server_launcher.h"
#include "xvfb_screen.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace corvana::bench {

// A private Xvfb of `width` × `height`, a real corvana-signal and two full service stacks in this
// process (host and viewer), registered. ICE stays on this machine (local STUN URL).
class TwoDeviceRig {
public:
    TwoDeviceRig(int width, int height);

    // Empty when everything came up; else what failed.
    const char* problem() const { return m_problem; }
    peer::PeerStack& host() { return *m_host; }
    peer::PeerStack& viewer() { return *m_viewer; }
    QString hostId();

private:
    std::unique_ptr<testing::XvfbScreen> m_xvfb;
    std::unique_ptr<testing::ScopedDisplayVariable> m_display;
    testing::SignalServerLauncher m_server;
    QTemporaryDir m_profiles;
    std::unique_ptr<peer::PeerStack> m_host;
    std::unique_ptr<peer::PeerStack> m_viewer;
    const char* m_problem = "";
};

// The p-quantile (0…1) of `values`, nearest rank.
double percentile(std::vector<double> values, double p);

} // namespace corvana::bench
