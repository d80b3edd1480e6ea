#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvana {

class PlatformBrightness;
class SharingCaptureExclusion;
class TrayService;
class WindowManager;

// What the desktop service drives: the window, the tray, the desktop's brightness and the
// capture exclusion of the sharing banner.
struct DesktopPlatform {
    std::shared_ptr<WindowManager> window;
    std::shared_ptr<TrayService> tray;
    std::shared_ptr<PlatformBrightness> brightness;
    SharingCaptureExclusion* captureExclusion = nullptr;
    // Windows' taskbar theme ("SystemUsesLightTheme"); none elsewhere.
    std::function<std::optional<std::uint64_t>()> systemUsesLightTheme;
};

} // namespace corvana
