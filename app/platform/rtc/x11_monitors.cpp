/*
 * Lists the monitors of an X screen through functions looked up at run time. x11Monitors has
 * Xlib's threading set up, takes the function table, opens a display connection of its own and
 * closes it before returning. Missing basic libX11 functions end in an exception, while anything
 * missing for the RandR query leads to a single entry for the whole screen, so a returned list is
 * never empty.
 */
#include "platform/rtc/x11_monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <dlfcn.h>

#include <stdexcept>

namespace corvana::rtc {
namespace {

// The few libX11/libXrandr entry points we need, resolved with dlopen so that the program
// runs (without per-monitor sources) where libXrandr is missing.
struct XApi {
    decltype(&::XOpenDisplay) openDisplay = nullptr;
    decltype(&::XCloseDisplay) closeDisplay = nullptr;
    decltype(&::XDefaultRootWindow) defaultRoot = nullptr;
    decltype(&::XDisplayWidth) displayWidth = nullptr;
    decltype(&::XDisplayHeight) displayHeight = nullptr;
    decltype(&::XDefaultScreen) defaultScreen = nullptr;
    decltype(&::XGetAtomName) atomName = nullptr;
    decltype(&::XFree) free = nullptr;
    decltype(&::XInitThreads) initThreads = nullptr;
    decltype(&::XRRGetMonitors) getMonitors = nullptr;
    decltype(&::XRRFreeMonitors) freeMonitors = nullptr;
    decltype(&::XRRQueryVersion) queryVersion = nullptr;

    static const XApi& get() {
        // Loaded on first use and only once, even when several threads arrive together. The
        // libraries are not closed again, because the pointers stay in use until the process ends.
        static const XApi api = load();
        return api;
    }

private:
    template <typename F>
    static void bind(void* lib, const char* name, F& out) {
        // The pointer stays null without the library, and dlsym gives null for a name it does not
        // find, so each pointer has to be tested before it is called.
        if (lib) out = reinterpret_cast<F>(dlsym(lib, name));
    }
    static XApi load() {
        XApi api;
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        void* xrandr = dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL);
        bind(x11, "XOpenDisplay", api.openDisplay);
        bind(x11, "XCloseDisplay", api.closeDisplay);
        bind(x11, "XDefaultRootWindow", api.defaultRoot);
        bind(x11, "XDisplayWidth", api.displayWidth);
        bind(x11, "XDisplayHeight", api.displayHeight);
        bind(x11, "XDefaultScreen", api.defaultScreen);
        bind(x11, "XGetAtomName", api.atomName);
        bind(x11, "XFree", api.free);
        bind(x11, "XInitThreads", api.initThreads);
        bind(xrandr, "XRRGetMonitors", api.getMonitors);
        bind(xrandr, "XRRFreeMonitors", api.freeMonitors);
        bind(xrandr, "XRRQueryVersion", api.queryVersion);
        return api;
    }
};

} // namespace

void enableXlibThreads() {
    // The static initialiser calls XInitThreads once, however often this function runs. That call
    // has to come before other Xlib calls, which is why x11Monitors makes it before opening a
    // display.
    static const bool enabled = [] {
        const XApi& x = XApi::get();
        return x.initThreads && x.initThreads() != 0;
    }();
    (void)enabled;
}

std::vector<X11Monitor> x11Monitors(const QString& displayName) {
    enableXlibThreads();
    const XApi& x = XApi::get();
    if (!x.openDisplay || !x.closeDisplay || !x.defaultRoot || !x.displayWidth || !x.displayHeight ||
        !x.defaultScreen) {
        throw std::runtime_error("libX11 is not available");
    }
    const QByteArray name = displayName.toLocal8Bit();
    Display* display = x.openDisplay(displayName.isEmpty() ? nullptr : name.constData());
    if (!display) throw std::runtime_error("the X display could not be opened");

    std::vector<X11Monitor> monitors;
    // Monitors need RandR 1.5; asking an older server would be a protocol error, which Xlib
    // answers by ending the process.
    int major = 0;
    int minor = 0;
    // Version 1.4 fails this test; 1.5 and 2.0 pass. The query must succeed first, since both
    // numbers stay 0 otherwise.
    const bool hasMonitors = x.queryVersion && x.queryVersion(display, &major, &minor) &&
                             (major > 1 || (major == 1 && minor >= 5));
    if (hasMonitors && x.getMonitors && x.freeMonitors && x.atomName && x.free) {
        int count = 0;
        // True asks for active monitors only. The returned array is the caller's to free, as is
        // each atom name fetched in the loop.
        XRRMonitorInfo* infos = x.getMonitors(display, x.defaultRoot(display), True, &count);
        for (int i = 0; infos && i < count; ++i) {
            const XRRMonitorInfo& info = infos[i];
            if (info.width <= 0 || info.height <= 0) continue;
            char* atom = info.name ? x.atomName(display, info.name) : nullptr;
            // The number is the place in the server's list, skipped entries included: if the first
            // has no width, an unnamed second one is still "monitor-2".
            QString monitorName = atom ? QString::fromLocal8Bit(atom) : QStringLiteral("monitor-%1").arg(i + 1);
            if (atom) x.free(atom);
            monitors.push_back(X11Monitor{monitorName, QRect(info.x, info.y, info.width, info.height), bool(info.primary)});
        }
        if (infos) x.freeMonitors(infos);
    }
    // Also reached when RandR answered but listed no monitor with a usable size.
    if (monitors.empty()) {
        const int screen = x.defaultScreen(display);
        monitors.push_back(X11Monitor{QStringLiteral("screen"),
                                      QRect(0, 0, x.displayWidth(display, screen), x.displayHeight(display, screen)),
                                      true});
    }
    x.closeDisplay(display);
    return monitors;
}

} // namespace corvana::rtc
