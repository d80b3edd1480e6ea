#pragma once

#include <QRect>
#include <QString>

#include <vector>

namespace corvana::rtc {

struct X11Monitor {
    QString name; // the RandR monitor name, e.g. "DP-1"
    QRect area;   // on the X screen
    bool primary = false;
};

// The active RandR monitors of the X screen of `displayName` (empty: $DISPLAY). libX11 and
// libXrandr are opened at run time; without RandR monitors the whole screen is one monitor
// named "screen". Throws std::runtime_error when the display cannot be opened.
std::vector<X11Monitor> x11Monitors(const QString& displayName = {});

// Makes Xlib safe to use from several threads (capture, thumbnails and monitor queries each
// hold their own display connection, but Xlib keeps process-wide state). Idempotent.
void enableXlibThreads();

} // namespace corvana::rtc
