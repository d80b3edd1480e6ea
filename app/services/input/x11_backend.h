#pragma once

#include "platform/x11/x11_monitor.h"

#include <QHash>
#include <QList>
#include <QString>

namespace corvana {

// Everything the X11 injector needs from the X server. Every call throws std::runtime_error
// with a short technical reason on failure.
class X11Backend {
public:
    virtual ~X11Backend() = default;

    virtual QList<X11Monitor> monitors() = 0;
    // XKB physical key name ("AC01", "RTRN", …) to X keycode.
    virtual QHash<QString, int> keyNames() = 0;
    virtual void key(int keycode, bool down) = 0;
    virtual void button(int button, bool down) = 0;
    // Moves the pointer to a pixel of the X screen.
    virtual void moveTo(int x, int y) = 0;
    virtual void flush() = 0;
    virtual void close() = 0;
};

} // namespace corvana
