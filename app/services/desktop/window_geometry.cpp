#include "window_geometry.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvana {

namespace {

constexpr double minimumWidth = 780;
constexpr double minimumHeight = 600;
constexpr double maximumExtent = 8000;
// The part of the window that must stay on some display: enough of the title bar to grab.
constexpr double grabBandWidth = 208;
constexpr double grabBandHeight = 48;

// Decimal text that always reads as a real number: 120.0, -8.5.
QString realText(double value) {
    if (value == std::floor(value) && std::abs(value) < 1e15) return QString::number(value, 'f', 1);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QRectF workAreaOf(const DisplayInfo& display) {
    const QPointF position = display.visiblePosition.value_or(QPointF(0, 0));
    const QSizeF size = display.visibleSize.value_or(display.size);
    return QRectF(position, size);
}

QStringList windowGeometryRecord(const QRectF& bounds, bool maximized) {
    return {realText(bounds.left()), realText(bounds.top()), realText(bounds.width()), realText(bounds.height()),
            maximized ? QStringLiteral("true") : QStringLiteral("false")};
}

std::optional<QStringList> maximizedGeometryRecord(const QStringList& stored) {
    if (stored.size() != 5) return std::nullopt;
    QStringList updated = stored;
    updated[4] = QStringLiteral("true");
    return updated;
}

namespace {
// The four numbers of a five-entry record, or none when any is missing or not finite.
std::optional<std::array<double, 4>> recordNumbers(const QStringList& stored) {
    if (stored.size() != 5) return std::nullopt;
    std::array<double, 4> numbers{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = stored[i].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(numbers[i])) return std::nullopt;
    }
    return numbers;
}
} // namespace

std::optional<QRectF> restoredWindowBounds(const QStringList& stored, const std::vector<QRectF>& workAreas) {
    const auto parsed = recordNumbers(stored);
    if (!parsed) return std::nullopt;
    const auto& numbers = *parsed;
    const double left = numbers[0];
    const double top = numbers[1];
    const double width = std::clamp(numbers[2], minimumWidth, maximumExtent);
    const double height = std::clamp(numbers[3], minimumHeight, maximumExtent);
    for (const QRectF& area : workAreas) {
        const bool overlaps = left < area.left() + area.width() && area.left() < left + grabBandWidth &&
                              top < area.top() + area.height() && area.top() < top + grabBandHeight;
        if (overlaps) return QRectF(left, top, width, height);
    }
    return std::nullopt;
}

bool restoredWindowMaximized(const QStringList& stored) {
    return recordNumbers(stored) && stored[4] == QStringLiteral("true");
}

QRectF sharingWindowBounds(bool collapsed, std::optional<QRectF> current, const QRectF& area) {
    const double margin = std::min(12.0, std::min(area.width(), area.height()) / 4);
    const QRectF shrunk = area.adjusted(margin, margin, -margin, -margin);
    const double width = std::min(collapsed ? 300.0 : 680.0, shrunk.width());
    const double height = std::min(collapsed ? 56.0 : 88.0, shrunk.height());
    const QPointF anchor = current ? QPointF(current->left() + current->width(), current->top() + current->height())
                                   : QPointF(shrunk.left() + shrunk.width(), shrunk.top() + shrunk.height());
    const double left =
        std::clamp(anchor.x() - width, shrunk.left(), std::max(shrunk.left(), shrunk.left() + shrunk.width() - width));
    const double top =
        std::clamp(anchor.y() - height, shrunk.top(), std::max(shrunk.top(), shrunk.top() + shrunk.height() - height));
    return QRectF(left, top, width, height);
}

std::optional<QRectF> sharingWorkArea(const QRectF& current, const std::vector<QRectF>& areas) {
    if (areas.empty()) return std::nullopt;
    const QPointF centre = current.center();
    for (const QRectF& area : areas) {
        if (centre.x() >= area.left() && centre.x() < area.left() + area.width() && centre.y() >= area.top() &&
            centre.y() < area.top() + area.height())
            return area;
    }
    return areas.front();
}

} // namespace corvana
