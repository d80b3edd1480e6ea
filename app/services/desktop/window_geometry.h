#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace corvana {

// One display as the platform reports it. The visible part (without panels and docks) may be
// unknown on some platforms.
struct DisplayInfo {
    QSizeF size;
    std::optional<QPointF> visiblePosition;
    std::optional<QSizeF> visibleSize;
};

// The part of a display a window may use: the visible position (or 0,0) and the visible size
// (or the whole size).
QRectF workAreaOf(const DisplayInfo& display);

// The preference key of the window geometry and its record: [left, top, width, height,
// "true"|"false"], the numbers as decimal text.
inline const QString windowGeometryKey = QStringLiteral("corvana.window.v1");
QStringList windowGeometryRecord(const QRectF& bounds, bool maximized);
// `stored` with only the maximised entry set, or none when it is not a five-entry record.
std::optional<QStringList> maximizedGeometryRecord(const QStringList& stored);

// Where a stored record puts the window: the stored position with the size clamped to
// 780..8000 × 600..8000, or none when the record is malformed or the window's top-left
// 208 × 48 band would overlap no display (it could not be grabbed there).
std::optional<QRectF> restoredWindowBounds(const QStringList& stored, const std::vector<QRectF>& workAreas);
// True for a well-formed record whose last entry is "true" (wherever its rectangle lies).
bool restoredWindowMaximized(const QStringList& stored);

// The sharing banner: 680 × 88 expanded, 300 × 56 collapsed, in the bottom-right corner of the
// work area (or keeping `current`'s bottom-right corner), at most 12 pixels in from its edges.
QRectF sharingWindowBounds(bool collapsed, std::optional<QRectF> current, const QRectF& area);

// The work area holding the centre of `current`, else the first; none when `areas` is empty.
std::optional<QRectF> sharingWorkArea(const QRectF& current, const std::vector<QRectF>& areas);

} // namespace corvana
