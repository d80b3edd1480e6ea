#pragma once

#include "platform/desktop/desktop_platform.h"

#include <functional>

class QQuickWindow;

namespace corvana {

// This system's window manager, tray, brightness and capture exclusion over the window that
// `findWindow` returns once the user interface exists.
DesktopPlatform createDesktopPlatform(std::function<QQuickWindow*()> findWindow);

} // namespace corvana
