#include "services/input/x11_ffi_backend.h"

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>
#include <string>

// X headers last: they define macros (None, Bool, Status, …) that clash with Qt's headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

namespace corvana {

namespace {

[[noreturn]] void fail(const char* reason) { throw std::runtime_error(reason); }

struct Library {
    void* handle = nullptr;
    explicit Library(const QString& fileName) {
        handle = dlopen(fileName.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error("cannot open " + fileName.toStdString());
    }
    ~Library() {
        if (handle) dlclose(handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    template <typename Fn>
    Fn lookup(const char* name) const {
        void* symbol = dlsym(handle, name);
        if (!symbol) throw std::runtime_error(std::string("missing symbol ") + name);
        return reinterpret_cast<Fn>(symbol);
    }
};

} // namespace

struct X11FfiBackend::Api {
    Library x11;
    Library xtst;
    Library randr;

    decltype(&::XOpenDisplay) openDisplay;
    decltype(&::XCloseDisplay) closeDisplay;
    decltype(&::XDefaultRootWindow) defaultRootWindow;
    decltype(&::XDefaultScreen) defaultScreen;
    decltype(&::XDisplayWidth) displayWidth;
    decltype(&::XDisplayHeight) displayHeight;
    decltype(&::XFlush) flush;
    decltype(&::XGetAtomName) getAtomName;
    decltype(&::XFree) free;
    decltype(&::XkbGetKeyboard) xkbGetKeyboard;
    decltype(&::XkbFreeKeyboard) xkbFreeKeyboard;
    decltype(&::XTestQueryExtension) testQueryExtension;
    decltype(&::XTestFakeKeyEvent) fakeKey;
    decltype(&::XTestFakeButtonEvent) fakeButton;
    decltype(&::XTestFakeMotionEvent) fakeMotion;
    decltype(&::XRRQueryVersion) rrQueryVersion;
    decltype(&::XRRGetMonitors) rrGetMonitors;
    decltype(&::XRRFreeMonitors) rrFreeMonitors;

    Display* display = nullptr;
    Window root = 0;
    int screen = 0;

    explicit Api(const Libraries& files) : x11(files.x11), xtst(files.xtst), randr(files.randr) {
        openDisplay = x11.lookup<decltype(openDisplay)>("XOpenDisplay");
        closeDisplay = x11.lookup<decltype(closeDisplay)>("XCloseDisplay");
        defaultRootWindow = x11.lookup<decltype(defaultRootWindow)>("XDefaultRootWindow");
        defaultScreen = x11.lookup<decltype(defaultScreen)>("XDefaultScreen");
        displayWidth = x11.lookup<decltype(displayWidth)>("XDisplayWidth");
        displayHeight = x11.lookup<decltype(displayHeight)>("XDisplayHeight");
        flush = x11.lookup<decltype(flush)>("XFlush");
        getAtomName = x11.lookup<decltype(getAtomName)>("XGetAtomName");
        free = x11.lookup<decltype(free)>("XFree");
        xkbGetKeyboard = x11.lookup<decltype(xkbGetKeyboard)>("XkbGetKeyboard");
        xkbFreeKeyboard = x11.lookup<decltype(xkbFreeKeyboard)>("XkbFreeKeyboard");
        testQueryExtension = xtst.lookup<decltype(testQueryExtension)>("XTestQueryExtension");
        fakeKey = xtst.lookup<decltype(fakeKey)>("XTestFakeKeyEvent");
        fakeButton = xtst.lookup<decltype(fakeButton)>("XTestFakeButtonEvent");
        fakeMotion = xtst.lookup<decltype(fakeMotion)>("XTestFakeMotionEvent");
        rrQueryVersion = randr.lookup<decltype(rrQueryVersion)>("XRRQueryVersion");
        rrGetMonitors = randr.lookup<decltype(rrGetMonitors)>("XRRGetMonitors");
        rrFreeMonitors = randr.lookup<decltype(rrFreeMonitors)>("XRRFreeMonitors");
    }

    void closeConnection() {
        if (!display) return;
        closeDisplay(display);
        display = nullptr;
    }

    Display* requireDisplay() const {
        if (!display) fail("The X11 display is closed.");
        return display;
    }
};

X11FfiBackend::X11FfiBackend(const Libraries& libraries) : m_api(std::make_unique<Api>(libraries)) {
    Api& api = *m_api;
    api.display = api.openDisplay(nullptr);
    if (!api.display) fail("Cannot open the X11 display.");
    try {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!api.testQueryExtension(api.display, &eventBase, &errorBase, &major, &minor))
            fail("XTest is unavailable.");
        api.root = api.defaultRootWindow(api.display);
        api.screen = api.defaultScreen(api.display);
        int rrMajor = 0, rrMinor = 0;
        if (!api.rrQueryVersion(api.display, &rrMajor, &rrMinor) || rrMajor < 1 || (rrMajor == 1 && rrMinor < 5))
            fail("XRandR 1.5 or newer is required.");
        monitors();
        keyNames();
    } catch (...) {
        api.closeConnection();
        throw;
    }
}

X11FfiBackend::~X11FfiBackend() { close(); }

QList<X11Monitor> X11FfiBackend::monitors() {
    Api& api = *m_api;
    Display* display = api.requireDisplay();
    int count = 0;
    XRRMonitorInfo* list = api.rrGetMonitors(display, api.root, True, &count);
    struct FreeMonitors {
        Api& api;
        XRRMonitorInfo* list;
        ~FreeMonitors() {
            if (list) api.rrFreeMonitors(list);
        }
    } freeLater{api, list};
    if (!list || count < 1 || count > 128) fail("XRandR monitors are unavailable.");

    const int screenWidth = api.displayWidth(display, api.screen);
    const int screenHeight = api.displayHeight(display, api.screen);
    QList<X11Monitor> out;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = list[i];
        const int left = std::max(m.x, 0);
        const int top = std::max(m.y, 0);
        const int right = std::min(m.x + m.width, screenWidth);
        const int bottom = std::min(m.y + m.height, screenHeight);
        if (right - left <= 0 || bottom - top <= 0) continue;
        X11Monitor monitor;
        monitor.nameAtom = m.name;
        if (char* name = api.getAtomName(display, m.name)) {
            monitor.name = QString::fromUtf8(name);
            api.free(name);
        }
        monitor.x = left;
        monitor.y = top;
        monitor.width = right - left;
        monitor.height = bottom - top;
        out.append(monitor);
    }
    return out;
}

QHash<QString, int> X11FfiBackend::keyNames() {
    Api& api = *m_api;
    XkbDescPtr desc = api.xkbGetKeyboard(api.requireDisplay(), 0x7F, 0x100);
    if (!desc) fail("XKB keyboard mapping is unavailable.");
    struct FreeKeyboard {
        Api& api;
        XkbDescPtr desc;
        ~FreeKeyboard() { api.xkbFreeKeyboard(desc, 0, True); }
    } freeLater{api, desc};
    if (!desc->names || !desc->names->keys) fail("XKB physical key names are unavailable.");

    QHash<QString, int> names;
    for (int keycode = desc->min_key_code; keycode <= desc->max_key_code; ++keycode) {
        QByteArray name;
        for (char c : desc->names->keys[keycode].name) {
            if (c != '\0') name.append(c);
        }
        if (!name.isEmpty()) names.insert(QString::fromLatin1(name), keycode);
    }
    return names;
}

void X11FfiBackend::key(int keycode, bool down) {
    if (!m_api->fakeKey(m_api->requireDisplay(), static_cast<unsigned>(keycode), down ? True : False, 0))
        fail("XTest key failed.");
}

void X11FfiBackend::button(int button, bool down) {
    if (!m_api->fakeButton(m_api->requireDisplay(), static_cast<unsigned>(button), down ? True : False, 0))
        fail("XTest button failed.");
}

void X11FfiBackend::moveTo(int x, int y) {
    if (!m_api->fakeMotion(m_api->requireDisplay(), m_api->screen, x, y, 0)) fail("XTest motion failed.");
}

void X11FfiBackend::flush() { m_api->flush(m_api->requireDisplay()); }

void X11FfiBackend::close() {
    if (m_api) m_api->closeConnection();
}

} // namespace corvana
