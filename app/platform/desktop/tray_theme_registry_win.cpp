/*
 * Reads one value from the current user's registry and accepts it only if its type and size agree.
 */
#include "tray_theme_registry_win.h"

#include <windows.h>

namespace corvana::win32 {

std::optional<std::uint64_t> readSystemUsesLightTheme() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    // Zeroed and wide enough for either type: a 32-bit 1 fills the low four bytes.
    std::uint64_t data = 0;
    DWORD type = 0;
    DWORD size = sizeof(data);
    const LONG status =
        RegQueryValueExW(key, L"SystemUsesLightTheme", nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    // Closed before the checks, so every return below releases the key.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    if (type == REG_DWORD && size == sizeof(std::uint32_t)) return static_cast<std::uint32_t>(data);
    if (type == REG_QWORD && size == sizeof(std::uint64_t)) return data;
    return std::nullopt;
}

} // namespace corvana::win32
