#pragma once

// Without Qt, so the file compiles with any Windows toolchain.
#include <cstdint>
#include <optional>

namespace corvana::win32 {

std::optional<std::uint64_t> readSystemUsesLightTheme();

} // namespace corvana::win32
