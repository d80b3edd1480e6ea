/*
 * Forwards to the registry reader on Windows and returns none on other systems.
 */
#include "tray_theme_registry.h"

#ifdef _WIN32
#include "tray_theme_registry_win.h"
#endif

namespace corvana {

std::optional<std::uint64_t> readSystemUsesLightTheme() {
#ifdef _WIN32
    return win32::readSystemUsesLightTheme();
#else
    return std::nullopt;
#endif
}

} // namespace corvana
