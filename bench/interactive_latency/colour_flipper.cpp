/*
 * Covers an X screen with one window and recolours it by changing the window's background and
 * clearing it, so the server does the fill itself. Each paint gives back the time just before the
 * clear was issued, to be compared with a later reading of the same clock.
 */
#include "colour_flipper.h"

#include <chrono>
#include <stdexcept>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

qint64 steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct ColourFlipper::Impl {
    Display* display = nullptr;
    Window window = 0;
};

ColourFlipper::ColourFlipper(const QString& displayName) : d(std::make_unique<Impl>()) {
    d->display = XOpenDisplay(displayName.toLatin1().constData());
    if (!d->display) throw std::runtime_error("cannot open the host's display");
    const int screen = DefaultScreen(d->display);
    XSetWindowAttributes attributes{};
    // Keeps a window manager from placing, framing or resizing the window.
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(d->display, screen);
    d->window = XCreateWindow(d->display, RootWindow(d->display, screen), 0, 0,
                              unsigned(DisplayWidth(d->display, screen)), unsigned(DisplayHeight(d->display, screen)),
                              0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                              &attributes);
    XMapRaised(d->display, d->window);
    XSync(d->display, False);
}

ColourFlipper::~ColourFlipper() {
    if (d->window) XDestroyWindow(d->display, d->window);
    XCloseDisplay(d->display);
}

qint64 ColourFlipper::paint(const QColor& colour) {
    // Packs the channels as 0xRRGGBB: (230, 60, 40) becomes 0xE63C28.
    const unsigned long pixel = (unsigned long)(colour.red()) << 16 | (unsigned long)(colour.green()) << 8 |
                                (unsigned long)(colour.blue());
    // This alone changes nothing on screen; the new background shows when the window is cleared.
    XSetWindowBackground(d->display, d->window, pixel);
    const qint64 sent = steadyNanoseconds();
    XClearWindow(d->display, d->window);
    // Sends the queued requests and waits until the server has processed them.
    XSync(d->display, False);
    return sent;
}
