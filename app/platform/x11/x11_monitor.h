#pragma once

#include <QRect>
#include <QString>

namespace corvana {

// One RandR monitor inside the X screen, clipped to the screen.
struct X11Monitor {
    unsigned long nameAtom = 0;
    QString name; // the RandR monitor name, e.g. "DP-1"
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;

    QRect area() const { return QRect(x, y, width, height); }
    bool operator==(const X11Monitor&) const = default;
};

// The library files the X11 adapter opens; tests point one at a name that does not exist.
struct X11Libraries {
    QString x11 = QStringLiteral("libX11.so.6");
    QString xtst = QStringLiteral("libXtst.so.6");
    QString randr = QStringLiteral("libXrandr.so.2");
    QString xext = QStringLiteral("libXext.so.6");       // shared-memory images
    QString xdamage = QStringLiteral("libXdamage.so.1"); // change notification
    QString xfixes = QStringLiteral("libXfixes.so.3");   // the pointer's picture
};

} // namespace corvana
