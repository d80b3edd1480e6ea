#pragma once

#include <QString>

#include <cstdint>
#include <utility>

namespace corvana {

// A Windows monitor and the virtual desktop around it, in physical desktop pixels.
struct MonitorGeometry {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int virtualLeft = 0;
    int virtualTop = 0;
    int virtualWidth = 0;
    int virtualHeight = 0;

    // "left,top,width,height,virtualLeft,virtualTop,virtualWidth,virtualHeight"
    QString signature() const;

    // SendInput's absolute coordinates (0..65535 over the virtual desktop) of the monitor pixel
    // at normalised x, y; 1.0 is the last column/row of the monitor.
    std::pair<std::int32_t, std::int32_t> absolute(double x, double y) const;

    bool operator==(const MonitorGeometry&) const = default;
};

} // namespace corvana
