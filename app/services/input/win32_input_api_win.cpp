/*
 * Carries out the display queries and input sending with direct Win32 calls, translating between
 * Windows structures and plain types that other code can use without the Windows headers. Failed
 * display queries become empty optionals, and sending reports how many events were accepted.
 */
#include "services/input/win32_input_api.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

namespace corvana {

namespace {

class Win32DisplayApi final : public WindowsDisplayApi {
public:
    // Returns the thread's previous context as an integer, or 0 when the switch failed;
    // restoreDpiContext skips 0 for that reason.
    std::uintptr_t enterPerMonitorDpiContext() override {
        return reinterpret_cast<std::uintptr_t>(
            SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2));
    }

    void restoreDpiContext(std::uintptr_t previous) override {
        if (previous) SetThreadDpiAwarenessContext(reinterpret_cast<DPI_AWARENESS_CONTEXT>(previous));
    }

    std::optional<DisplayDevice> enumDisplayDevice(std::uint32_t number) override {
        DISPLAY_DEVICEW device{};
        // Windows reads the structure size to tell its version, so it must be set before the call;
        // dmSize below works the same way.
        device.cb = sizeof(DISPLAY_DEVICEW); // 840 bytes
        if (!EnumDisplayDevicesW(nullptr, number, &device, 0)) return std::nullopt;
        return DisplayDevice{device.DeviceName, device.DeviceKey, device.StateFlags};
    }

    std::optional<DisplayMode> currentDisplayMode(const std::wstring& deviceName) override {
        DEVMODEW mode{};
        mode.dmSize = sizeof(DEVMODEW); // 220 bytes
        if (!EnumDisplaySettingsExW(deviceName.c_str(), ENUM_CURRENT_SETTINGS, &mode, 0)) return std::nullopt;
        return DisplayMode{mode.dmPosition.x, mode.dmPosition.y, mode.dmPelsWidth, mode.dmPelsHeight};
    }

    int systemMetric(int index) override { return GetSystemMetrics(index); }
};

static_assert(sizeof(DISPLAY_DEVICEW) == 840, "DISPLAY_DEVICEW layout");
static_assert(sizeof(DEVMODEW) == 220, "DEVMODEW layout");
// Holds only for 64-bit builds, so a 32-bit build stops here.
static_assert(sizeof(INPUT) == 40, "INPUT layout on 64-bit Windows");

} // namespace

std::shared_ptr<WindowsDisplayApi> createWin32DisplayApi() { return std::make_shared<Win32DisplayApi>(); }

unsigned sendWin32Input(const WindowsInputRecord* records, unsigned count) {
    // The elements start zeroed, so fields not set below stay 0; a zero time lets Windows supply
    // the timestamp.
    std::vector<INPUT> inputs(count);
    for (unsigned i = 0; i < count; ++i) {
        const WindowsInputRecord& r = records[i];
        INPUT& in = inputs[i];
        if (r.type == WindowsInputRecord::keyboard) {
            in.type = INPUT_KEYBOARD;
            in.ki.wVk = r.vk;
            in.ki.wScan = r.scan;
            in.ki.dwFlags = r.flags;
        } else {
            in.type = INPUT_MOUSE;
            in.mi.dx = r.dx;
            in.mi.dy = r.dy;
            // The cast keeps the bits of negative wheel amounts: −120 becomes 0xFFFFFF88.
            in.mi.mouseData = static_cast<DWORD>(r.mouseData);
            in.mi.dwFlags = r.flags;
        }
    }
    // The result is below count when Windows blocks events, which callers must compare.
    return SendInput(count, inputs.data(), sizeof(INPUT));
}

} // namespace corvana
