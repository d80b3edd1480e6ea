/*
 * Wires the concrete window manager, tray and brightness into one DesktopPlatform. Nothing is
 * initialised here: the window lookup is only stored, so this can run before any window exists.
 */
#include "desktop_platform_factory.h"

#include "portal_brightness.h"
#include "quick_window_manager.h"
#include "platform/desktop/sharing_capture_exclusion.h"
#include "system_tray_service.h"
#include "platform/desktop/tray_theme_registry.h"

namespace corvana {

DesktopPlatform createDesktopPlatform(std::function<QQuickWindow*()> findWindow) {
    DesktopPlatform platform;
    platform.window = std::make_shared<QuickWindowManager>(std::move(findWindow));
    platform.tray = std::make_shared<SystemTrayService>();
    platform.brightness = std::make_shared<PortalBrightness>();
    // Points at a function-local static, so the raw pointer is not owned.
    platform.captureExclusion = &platformCaptureExclusion();
    platform.systemUsesLightTheme = [] { return readSystemUsesLightTheme(); };
    return platform;
}

} // namespace corvana
