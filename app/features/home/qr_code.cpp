#include "qr_code.h"

#include <QPainter>
#include <QUrl>

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace corvana {

namespace QrCode {

QImage render(const QString& text, int size, int quietZone) {
    const QByteArray utf8 = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!code || code->width <= 0) return {};
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const int modules = code->width;
    const double step = double(size - 2 * quietZone) / modules;
    // Module edges are rounded to whole pixels so every module is a crisp square (8 or 9 px).
    const auto edge = [&](int i) { return quietZone + static_cast<int>(std::lround(i * step)); };
    QPainter painter(&image);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            if (!(code->data[y * modules + x] & 1)) continue;
            painter.fillRect(QRect(QPoint(edge(x), edge(y)), QPoint(edge(x + 1) - 1, edge(y + 1) - 1)),
                             QColor::fromRgba(moduleColor));
        }
    }
    return image;
}

} // namespace QrCode

QImage QrCodeImageProvider::requestImage(const QString& id, QSize* size, const QSize&) {
    const QImage image = QrCode::render(QUrl::fromPercentEncoding(id.toUtf8()));
    if (size) *size = image.size();
    return image;
}

} // namespace corvana
