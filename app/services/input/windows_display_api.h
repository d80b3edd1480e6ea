#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvana {

// The Win32 display calls the Windows injector makes, one method per call, so the monitor
// checks run (and are tested) on any platform. Pure standard C++: the Win32 file that
// implements it compiles without Qt.
class WindowsDisplayApi {
public:
    struct DisplayDevice {
        std::wstring deviceName;
        std::wstring deviceKey;
        std::uint32_t stateFlags = 0;
    };
    struct DisplayMode {
        std::int32_t positionX = 0;
        std::int32_t positionY = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    virtual ~WindowsDisplayApi() = default;

    // SetThreadDpiAwarenessContext(PER_MONITOR_AWARE_V2); returns a token for restoreDpiContext.
    virtual std::uintptr_t enterPerMonitorDpiContext() = 0;
    virtual void restoreDpiContext(std::uintptr_t previous) = 0;
    // EnumDisplayDevices(NULL, number, cb = 840, 0); none when the call fails.
    virtual std::optional<DisplayDevice> enumDisplayDevice(std::uint32_t number) = 0;
    // EnumDisplaySettingsEx(deviceName, ENUM_CURRENT_SETTINGS, dmSize = 220, 0).
    virtual std::optional<DisplayMode> currentDisplayMode(const std::wstring& deviceName) = 0;
    // GetSystemMetrics(index).
    virtual int systemMetric(int index) = 0;
};

} // namespace corvana
