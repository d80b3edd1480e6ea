#pragma once

#include <cstdint>
#include <optional>

namespace corvana {

// PC scan codes (set 1) of the USB HID keyboard usages a Windows host can type. Codes above
// 0xFF are extended (E0 prefix): wScan is the low byte and KEYEVENTF_EXTENDEDKEY is set.
inline constexpr int windowsPauseUsage = 0x70048; // sent as VK_PAUSE, not as a scan code
inline constexpr int windowsKeyMapSize = 123;

std::optional<std::uint16_t> windowsScanCode(int usage);

// Upper 16 bits 7 and the id in the table, or Pause.
bool supportsWindowsKey(int usage);

} // namespace corvana
