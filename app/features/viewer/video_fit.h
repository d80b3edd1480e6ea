#pragma once

#include <QRectF>
#include <QSizeF>

namespace corvana {

// The largest rectangle with the frame's aspect ratio inside `box`, centred in it.
inline QRectF containRect(const QSizeF& frame, const QRectF& box) {
    if (frame.isEmpty() || box.isEmpty()) return {};
    const QSizeF fitted = frame.scaled(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.x() + (box.width() - fitted.width()) / 2, box.y() + (box.height() - fitted.height()) / 2,
                  fitted.width(), fitted.height());
}

} // namespace corvana
