#pragma once

#include <cstdint>
#include <optional>

namespace corvana {

// USB HID usage (page 7) of the physical key behind a native key code, or none.

// X11 and Wayland keycodes on evdev systems (kernel key code + 8).
std::optional<int> usageFromXkbKeycode(std::uint32_t keycode);

// Windows scan codes as Qt reports them: set 1, with 0x100 added for E0-prefixed keys.
std::optional<int> usageFromWindowsScanCode(std::uint32_t scanCode);

} // namespace corvana
