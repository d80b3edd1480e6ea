#pragma once

#include <cstdint>
#include <optional>

namespace corvana {

// Windows' "SystemUsesLightTheme" (the taskbar's theme) as a 32- or 64-bit integer; none when
// missing, of another type, unreadable, or on any other system.
std::optional<std::uint64_t> readSystemUsesLightTheme();

} // namespace corvana
