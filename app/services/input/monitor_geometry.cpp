#include "services/input/monitor_geometry.h"

#include <algorithm>
#include <cmath>

namespace corvana {

namespace {
std::int32_t toAbsolute(int origin, long pixel, int virtualOrigin, int virtualSize) {
    // The + 0.5 aims at the pixel's centre so rounding inside SendInput cannot slip a pixel.
    const double value = std::floor((origin + pixel - virtualOrigin + 0.5) * 65536.0 / virtualSize);
    return static_cast<std::int32_t>(std::clamp(value, 0.0, 65535.0));
}
} // namespace

QString MonitorGeometry::signature() const {
    return QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8")
        .arg(left)
        .arg(top)
        .arg(width)
        .arg(height)
        .arg(virtualLeft)
        .arg(virtualTop)
        .arg(virtualWidth)
        .arg(virtualHeight);
}

std::pair<std::int32_t, std::int32_t> MonitorGeometry::absolute(double x, double y) const {
    // std::lround rounds halves away from zero.
    const long px = std::lround(x * (width - 1));
    const long py = std::lround(y * (height - 1));
    return {toAbsolute(left, px, virtualLeft, virtualWidth), toAbsolute(top, py, virtualTop, virtualHeight)};
}

} // namespace corvana
