// Session set-up time: from the viewer's requestConnection to its first decoded frame, with the
// host approving at once, over loopback through a real corvana-signal and real WebRTC. Both
// devices are full service stacks in this process. Prints one JSON line.
#include "services/media/webrtc_service.h"
#include "services/session/session_password.h"
#include "services/session/session_service.h"
#include "task_runner.h"
#include "two_device_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvana;

namespace {


constexpr int kSessions = 20;

int fail(const char* what) {
    std::printf("{\"bench\":\"session_setup\",\"error\":\"%s\"}\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::TwoDeviceRig rig(1280, 720);
    if (*rig.problem()) return fail(rig.problem());
    peer::PeerStack& host = rig.host();
    peer::PeerStack& viewer = rig.viewer();
    QObject::connect(&host.session(), &SessionService::changed, [&] {
        if (host.session().state().phase == SessionPhase::awaitingApproval) {
            auto task = host.session().accept({});
            Q_UNUSED(task);
        }
    });

    std::vector<double> setups;
    for (int i = 0; i < kSessions; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!viewer.session().requestConnection(rig.hostId(), host.password().value()))
            return fail("request");
        const bool framed = testing::waitUntil(
            [&] {
                // The transport polls statistics once a second; a frame is counted as soon as the
                // decoder reports it, so poll more often while waiting.
                auto refresh = viewer.transport().refreshStats();
                Q_UNUSED(refresh);
                return viewer.transport().stats().framesDecoded().value_or(0) > 0;
            },
            std::chrono::seconds(30));
        if (!framed) return fail("no frame");
        setups.push_back(double(clock.nsecsElapsed()) / 1e6);
        auto end = viewer.session().disconnect();
        Q_UNUSED(end);
        if (!testing::waitUntil(
                [&] {
                    return viewer.session().state().phase == SessionPhase::idle &&
                           host.session().state().phase == SessionPhase::idle;
                },
                std::chrono::seconds(10)))
            return fail("end");
    }
    std::printf("{\"bench\":\"session_setup\",\"sessions\":%d,\"p50_ms\":%.1f,\"p95_ms\":%.1f,\"goal_p50_ms\":700}\n",
                kSessions, bench::percentile(setups, 0.5), bench::percentile(setups, 0.95));
    return 0;
}
