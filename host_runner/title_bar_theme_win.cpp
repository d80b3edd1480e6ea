#include "title_bar_theme_win.h"

namespace corvana::runner {

namespace {
constexpr DWORD immersiveDarkModeAttribute = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE
}

std::optional<bool> appsUseDarkTheme() {
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LONG status = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return light == 0;
}

void applyTitleBarTheme(HWND window, WindowAttributeSetter setAttribute) {
    const std::optional<bool> dark = appsUseDarkTheme();
    if (!dark || !setAttribute) return;
    const BOOL enabled = *dark ? TRUE : FALSE;
    setAttribute(window, immersiveDarkModeAttribute, &enabled, sizeof(enabled));
}

} // namespace corvana::runner
