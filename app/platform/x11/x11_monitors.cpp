#include "platform/x11/x11_monitors.h"

#include <QByteArray>

#include <stdexcept>

#include "platform/x11/x11_api.h"

namespace corvana {

void enableXlibThreads() {
    static const bool enabled = [] {
        try {
            return x11::Api::shared().initThreads() != 0;
        } catch (const std::exception&) {
            return false; // no libX11: nothing of ours will call Xlib
        }
    }();
    (void)enabled;
}

QList<X11Monitor> x11Monitors(const QString& displayName) {
    enableXlibThreads();
    const x11::Api& api = x11::Api::shared();
    // Held until the display below is closed again.
    const std::lock_guard lifecycle(x11::displayLifecycleMutex());
    const QByteArray name = displayName.toLocal8Bit();
    Display* display = api.openDisplay(displayName.isEmpty() ? nullptr : name.constData());
    if (!display) throw std::runtime_error("the X display could not be opened");
    struct CloseDisplay {
        const x11::Api& api;
        Display* display;
        ~CloseDisplay() { api.closeDisplay(display); }
    } closeLater{api, display};

    QList<X11Monitor> monitors = x11::randrMonitors(api, display).value_or(QList<X11Monitor>{});
    if (monitors.isEmpty()) {
        const int screen = api.defaultScreen(display);
        X11Monitor whole;
        whole.name = QStringLiteral("screen");
        whole.width = api.displayWidth(display, screen);
        whole.height = api.displayHeight(display, screen);
        whole.primary = true;
        monitors.append(whole);
    }
    return monitors;
}

} // namespace corvana
