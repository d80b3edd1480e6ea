/*
 * Samples one pixel through the root window, so it sees what is on the screen whichever window
 * drew it. Waiting repeats that read until each colour channel is near enough to the target, and
 * answers in the steady clock that also stamps the paints, so the two times can be subtracted.
 */
#include "pixel_watch.h"

#include "colour_flipper.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
// Video coding moves a flat colour by a few levels.
bool closeTo(const QColor& a, const QColor& b) {
    // Allowed per channel, both ends included: a red of 230 matches 206 to 254.
    constexpr int tolerance = 24;
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}
} // namespace

struct PixelWatch::Impl {
    Display* display = nullptr;
    QPoint where;
};

PixelWatch::PixelWatch(const QString& displayName, QPoint where) : d(std::make_unique<Impl>()) {
    d->display = XOpenDisplay(displayName.toLatin1().constData());
    if (!d->display) throw std::runtime_error("cannot open the viewer's display");
    d->where = where;
}

PixelWatch::~PixelWatch() { XCloseDisplay(d->display); }

QColor PixelWatch::read() {
    XImage* image = XGetImage(d->display, DefaultRootWindow(d->display), d->where.x(), d->where.y(), 1, 1, AllPlanes,
                              ZPixmap);
    if (!image) return {};
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Takes the pixel as 0xRRGGBB: 0x1E5ADC gives (30, 90, 220).
    return QColor(int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff));
}

qint64 PixelWatch::waitFor(const QColor& colour, std::chrono::milliseconds limit) {
    const qint64 deadline = steadyNanoseconds() + qint64(limit.count()) * 1'000'000;
    while (steadyNanoseconds() < deadline) {
        // The time is taken after the matching read, so it includes that read's round trip to the
        // server.
        if (closeTo(read(), colour)) return steadyNanoseconds();
        // A short breath between reads leaves the two cores to the programs being measured.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return 0;
}
