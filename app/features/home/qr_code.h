#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QString>

namespace corvana {

namespace QrCode {
inline constexpr int size = 208;
inline constexpr int quietZone = 10;
inline constexpr QRgb moduleColor = 0xFF101820;

// The QR code of `text` (the encoder's automatic version, lowest correction level), square
// modules in moduleColor on white, filling size × size inside a quietZone margin. A null image
// when the text cannot be encoded.
QImage render(const QString& text, int size = QrCode::size, int quietZone = QrCode::quietZone);
} // namespace QrCode

// "image://qr/<text>" for QML.
class QrCodeImageProvider : public QQuickImageProvider {
public:
    QrCodeImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace corvana
