#pragma once

#include <QString>

#include <optional>

namespace corvana {

// The XKB physical key name (as in the evdev keycodes file) of a USB HID keyboard usage
// (page 7 in the upper 16 bits), or none when no PC keyboard key has that usage.
std::optional<QString> xkbKeyNameForUsage(int usage);

} // namespace corvana
