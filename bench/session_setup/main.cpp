// Session set-up time: from the viewer's requestConnection to its first decoded frame, with the
// host approving at once, over loopback through a real corvana-signal and real WebRTC. Both
// devices are full service stacks in this process. Prints one JSON line.
#include "peer_stack.h"
#include "services/session_password.h"
#include "services/session_service.h"
#include "services/signaling_service.h"
#include "services/webrtc_service.h"
#include "signal_server_launcher.h"
#include "task_runner.h"
#include "xvfb_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvana;

namespace {

// Nothing answers there: ICE stays on this machine.
const QString kLocalStun = QStringLiteral("stun:127.0.0.1:9");

constexpr int kSessions = 20;

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

int fail(const char* what) {
    std::printf("{\"bench\":\"session_setup\",\"error\":\"%s\"}\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::XvfbServer xvfb(QStringLiteral("1280x720x24"));
    if (!xvfb.isRunning()) return fail("Xvfb did not start");
    testing::SignalServerLauncher server;
    if (!server.start()) return fail("corvana-signal did not start");
    QTemporaryDir profiles;

    peer::PeerStack host(server.url(), profiles.filePath(QStringLiteral("host")), kLocalStun);
    peer::PeerStack viewer(server.url(), profiles.filePath(QStringLiteral("viewer")), kLocalStun);
    auto hostConnect = host.signaling().connect();
    auto viewerConnect = viewer.signaling().connect();
    if (!testing::waitUntil(
            [&] {
                return host.signaling().state().status() == SignalingStatus::connected &&
                       viewer.signaling().state().status() == SignalingStatus::connected;
            },
            std::chrono::seconds(20)))
        return fail("registration");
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
        if (!viewer.session().requestConnection(*host.signaling().state().deviceId(), host.password().value()))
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
                kSessions, percentile(setups, 0.5), percentile(setups, 0.95));
    return 0;
}
