#pragma once

#include <windows.h>

#include <optional>

namespace corvana::runner {

// DwmSetWindowAttribute's signature, so a test can watch what the window asks for.
using WindowAttributeSetter = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

// Whether apps should use a dark title bar: true when "AppsUseLightTheme" is 0, false when it
// is anything else, none when the value cannot be read as a DWORD.
std::optional<bool> appsUseDarkTheme();

// Sets the immersive dark mode attribute (20) from the registry; leaves it alone when the value
// is missing.
void applyTitleBarTheme(HWND window, WindowAttributeSetter setAttribute);

} // namespace corvana::runner
