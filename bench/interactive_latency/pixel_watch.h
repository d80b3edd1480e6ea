#pragma once

#include <QColor>
#include <QPoint>
#include <QString>

#include <chrono>
#include <memory>

// Reads one pixel of an X screen over a connection of its own, as often as the server answers.
class PixelWatch {
public:
    PixelWatch(const QString& displayName, QPoint where);
    ~PixelWatch();
    PixelWatch(const PixelWatch&) = delete;
    PixelWatch& operator=(const PixelWatch&) = delete;

    QColor read();
    // Polls until the pixel is close to `colour`; the steady-clock nanoseconds of the first
    // read that saw it, or 0 after `limit`.
    qint64 waitFor(const QColor& colour, std::chrono::milliseconds limit);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
