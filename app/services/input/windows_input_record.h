#pragma once

#include <cstdint>
#include <vector>

namespace corvana {

// One Windows INPUT record in portable form: the Win32 layer copies it field by field into an
// INPUT. type 0 = mouse (dx, dy, mouseData, flags), 1 = keyboard (vk, scan, flags).
struct WindowsInputRecord {
    static constexpr std::uint32_t mouse = 0;
    static constexpr std::uint32_t keyboard = 1;

    std::uint32_t type = mouse;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t mouseData = 0;
    std::uint32_t flags = 0;
    std::uint16_t vk = 0;
    std::uint16_t scan = 0;

    bool operator==(const WindowsInputRecord&) const = default;
};

// Sends the records; returns how many Windows inserted (SendInput's contract).
using WindowsSendFunction = unsigned (*)(const WindowsInputRecord* records, unsigned count);

} // namespace corvana
