// Remote input latency: the viewer's sendInput(move) until the host's X pointer reaches that
// position, over a real data channel on loopback. Host and viewer are two full service stacks in
// this process, joined through a real corvana-signal. Prints one JSON line.
#include "models/remote_input.h"
#include "services/session/session_password.h"
#include "services/session/session_service.h"
#include "task_runner.h"
#include "two_device_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPoint>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvana;

namespace {


constexpr int kMoves = 1000;
// The rig's screen size, and also the base of the normalised coordinates sent below; the two must
// agree for a move to land on its target pixel.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Asks the X server for the pointer's position relative to the root window. The child window,
// window coordinates and button mask are outputs the call demands but nobody uses.
QPoint pointer(Display* display) {
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
}

// The text is put into the JSON unescaped, so it must hold no quotes or backslashes.
int fail(const char* what) {
    std::printf("{\"bench\":\"input_latency\",\"error\":\"%s\"}\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::TwoDeviceRig rig(kWidth, kHeight);
    if (*rig.problem()) return fail(rig.problem());
    peer::PeerStack& host = rig.host();
    peer::PeerStack& viewer = rig.viewer();

    // Plays the host's user: approves the request, then allows control once connected. The allowed
    // and pending checks keep later change signals from asking for control again.
    QObject::connect(&host.session(), &SessionService::changed, [&] {
        const SessionState& s = host.session().state();
        if (s.phase == SessionPhase::awaitingApproval) {
            auto task = host.session().accept({});
            Q_UNUSED(task);
        }
        if (s.phase == SessionPhase::connected && s.controlSupported && !s.controlAllowed && !s.controlPending) {
            auto task = host.session().setAllowControl(true);
            Q_UNUSED(task);
        }
    });
    if (!viewer.session().requestConnection(rig.hostId(), host.password().value()))
        return fail("request");
    if (!testing::waitUntil([&] { return viewer.session().state().controlAllowed; }, std::chrono::seconds(40)))
        return fail("control was not granted");

    Display* display = XOpenDisplay(nullptr);
    std::vector<double> latencies;
    latencies.reserve(kMoves);
    QElapsedTimer clock;
    for (int i = 0; i < kMoves; ++i) {
        // Alternate between two columns so every move changes the pointer.
        const int column = (i % 2) ? 100 : 1100;
        // Rows run from 100 to 599 and then repeat, inside the 720 lines. Move 0 aims at (1100,
        // 100), move 1 at (100, 101).
        const int row = 100 + (i % 500);
        const QPoint target(column, row);
        clock.start();
        // Dividing by the size minus one makes the last pixel 1.0; column 1100 is sent as 1100 /
        // 1279, about 0.860.
        auto send = viewer.session().sendInput(
            RemoteInput::move(double(column) / (kWidth - 1), double(row) / (kHeight - 1)));
        Q_UNUSED(send);
        // Both service stacks live in this process, so events are handled between polls to let
        // them work.
        while (pointer(display) != target) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            // A move that has not landed after two seconds is given up but still recorded, so it
            // shows as more than 2000 ms in the maximum.
            if (clock.elapsed() > 2000) break;
        }
        latencies.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    XCloseDisplay(display);

    std::printf("{\"bench\":\"input_latency\",\"moves\":%d,\"p50_ms\":%.3f,\"p99_ms\":%.3f,\"max_ms\":%.3f,"
                "\"goal_p50_ms\":3,\"goal_p99_ms\":10}\n",
                kMoves, bench::percentile(latencies, 0.5), bench::percentile(latencies, 0.99),
                *std::max_element(latencies.begin(), latencies.end()));
    auto end = viewer.session().disconnect();
    testing::waitUntil([&] { return viewer.session().state().phase == SessionPhase::idle; }, std::chrono::seconds(10));
    return 0;
}
