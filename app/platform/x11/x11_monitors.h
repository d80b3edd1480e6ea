#pragma once

#include "platform/x11/x11_monitor.h"

#include <QList>
#include <QString>

namespace corvana {

// The active RandR monitors of the X screen of `displayName` (empty: $DISPLAY). Without RandR
// 1.5 monitors (or without libXrandr) the whole screen is one monitor named "screen". Throws
// std::runtime_error when libX11 is missing or the display cannot be opened.
QList<X11Monitor> x11Monitors(const QString& displayName = {});

// Makes Xlib safe to use from several threads (capture, thumbnails and monitor queries each
// hold their own display connection, but Xlib keeps process-wide state). Idempotent.
void enableXlibThreads();

} // namespace corvana
