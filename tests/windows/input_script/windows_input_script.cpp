// Writes the SendInput records the Windows injector makes for a fixed script of remote input on
// one monitor, together with what a window at a known place must then receive, so a Windows
// test program can replay them against the real SendInput. Lines:
//   step NAME
//   record TYPE DX DY MOUSEDATA FLAGS VK SCAN
//   expect KIND [VALUES…]
// Usage: corvana-windows-input-script LEFT TOP WIDTH HEIGHT VLEFT VTOP VWIDTH VHEIGHT WINLEFT WINTOP
#include "models/remote_input.h"
#include "models/screen_source.h"
#include "services/input/windows_input_injector.h"
#include "services/input/windows_key_map.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

using namespace corvana;

namespace {

// The one monitor the Windows program reported.
class ReportedDisplay final : public WindowsDisplayApi {
public:
    ReportedDisplay(DisplayMode mode, const int virtualDesktop[4]) : m_mode(mode) {
        for (int i = 0; i < 4; ++i) m_virtual[i] = virtualDesktop[i];
    }
    std::uintptr_t enterPerMonitorDpiContext() override { return 1; }
    void restoreDpiContext(std::uintptr_t) override {}
    std::optional<DisplayDevice> enumDisplayDevice(std::uint32_t number) override {
        if (number != 0) return std::nullopt;
        return DisplayDevice{L"\\\\.\\DISPLAY1", L"monitor", 0x1};
    }
    std::optional<DisplayMode> currentDisplayMode(const std::wstring&) override { return m_mode; }
    int systemMetric(int index) override { return m_virtual[index - 76]; }

private:
    DisplayMode m_mode;
    int m_virtual[4];
};

template <typename T>
T await(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 11) {
        std::fprintf(stderr, "usage: %s LEFT TOP WIDTH HEIGHT VLEFT VTOP VWIDTH VHEIGHT WINLEFT WINTOP\n", argv[0]);
        return 2;
    }
    int values[10];
    for (int i = 0; i < 10; ++i) values[i] = std::atoi(argv[i + 1]);
    const WindowsDisplayApi::DisplayMode mode{values[0], values[1], static_cast<std::uint32_t>(values[2]),
                                              static_cast<std::uint32_t>(values[3])};
    const int windowLeft = values[8];
    const int windowTop = values[9];

    std::vector<WindowsInputRecord> sent;
    WindowsInputInjector injector(std::make_shared<ReportedDisplay>(mode, values + 4),
                                  [&sent](const WindowsInputRecord* records, unsigned count) {
                                      sent.insert(sent.end(), records, records + count);
                                      return count;
                                  });
    // The viewer's fraction of the monitor that lands on window pixel (x, y).
    const auto fractionX = [&](int x) { return double(windowLeft + x - mode.positionX) / (mode.width - 1); };
    const auto fractionY = [&](int y) { return double(windowTop + y - mode.positionY) / (mode.height - 1); };

    try {
        await(injector.configure(ScreenSource(QStringLiteral("0"), QStringLiteral("Monitor 1"))));
        const auto step = [&](const char* name, const std::vector<RemoteInput>& inputs,
                              const std::vector<const char*>& expectations) {
            sent.clear();
            for (const RemoteInput& input : inputs) await(injector.inject(input));
            std::printf("step %s\n", name);
            for (const WindowsInputRecord& r : sent)
                std::printf("record %u %d %d %d %u %u %u\n", r.type, r.dx, r.dy, r.mouseData, r.flags, r.vk, r.scan);
            for (const char* expectation : expectations) std::printf("expect %s\n", expectation);
        };
        const double ax = fractionX(120), ay = fractionY(80);
        step("left click", {RemoteInput::button(1, true, ax, ay), RemoteInput::button(1, false, ax, ay)},
             {"left-down 120 80", "left-up 120 80"});
        const double bx = fractionX(300), by = fractionY(250);
        step("right click", {RemoteInput::button(2, true, bx, by), RemoteInput::button(2, false, bx, by)},
             {"right-down 300 250", "right-up 300 250"});
        step("middle click", {RemoteInput::button(3, true, ax, by), RemoteInput::button(3, false, ax, by)},
             {"middle-down 120 250", "middle-up 120 250"});
        // 20 pixels up and 10 to the right: one notch of the wheel, half a notch sideways.
        step("wheel", {RemoteInput::scroll(10, -20, ax, ay)}, {"hwheel 60", "wheel 120"});
        step("a", {RemoteInput::key(0x70004, true), RemoteInput::key(0x70004, false)}, {"key-down 30", "key-up 30"});
        step("shift+a",
             {RemoteInput::key(0x700E1, true), RemoteInput::key(0x70004, true), RemoteInput::key(0x70004, false),
              RemoteInput::key(0x700E1, false)},
             {"key-down 42", "key-down 30", "key-up 30", "key-up 42"});
        step("right arrow", {RemoteInput::key(0x7004F, true), RemoteInput::key(0x7004F, false)},
             {"key-down 333", "key-up 333"});
        // Keys still held when control ends are released, last pressed first.
        step("release held keys",
             {RemoteInput::key(0x700E0, true), RemoteInput::key(0x70006, true), RemoteInput::release()},
             {"key-down 29", "key-down 46", "key-up 46", "key-up 29"});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the injector failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
