#include "services/input/x11_ffi_backend.h"

#include <stdexcept>

// X headers last: they define macros (None, Bool, Status, …) that clash with Qt's headers.
#include "platform/x11/x11_api.h"

namespace corvana {

namespace {

[[noreturn]] void fail(const char* reason) { throw std::runtime_error(reason); }

} // namespace

struct X11FfiBackend::Api {
    x11::Api x;
    Display* display = nullptr;
    Window root = 0;
    int screen = 0;

    explicit Api(const Libraries& files) : x(files) {
        x.requireXTest();
        x.requireRandrMonitors();
    }

    void closeConnection() {
        const std::lock_guard lifecycle(x11::displayLifecycleMutex());
        closeConnectionLocked();
    }

    void closeConnectionLocked() {
        if (!display) return;
        x.closeDisplay(display);
        display = nullptr;
    }

    Display* requireDisplay() const {
        if (!display) fail("The X11 display is closed.");
        return display;
    }
};

X11FfiBackend::X11FfiBackend(const Libraries& libraries) : m_api(std::make_unique<Api>(libraries)) {
    Api& api = *m_api;
    const std::lock_guard lifecycle(x11::displayLifecycleMutex());
    api.display = api.x.openDisplay(nullptr);
    if (!api.display) fail("Cannot open the X11 display.");
    try {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!api.x.testQueryExtension(api.display, &eventBase, &errorBase, &major, &minor))
            fail("XTest is unavailable.");
        api.root = api.x.defaultRootWindow(api.display);
        api.screen = api.x.defaultScreen(api.display);
        if (!x11::hasRandrMonitors(api.x, api.display)) fail("XRandR 1.5 or newer is required.");
        monitors();
        keyNames();
    } catch (...) {
        api.closeConnectionLocked();
        throw;
    }
}

X11FfiBackend::~X11FfiBackend() { close(); }

QList<X11Monitor> X11FfiBackend::monitors() {
    // No monitor inside the screen is a valid answer: configuring then finds none.
    std::optional<QList<X11Monitor>> out = x11::randrMonitors(m_api->x, m_api->requireDisplay());
    if (!out) fail("XRandR monitors are unavailable.");
    return *out;
}

QHash<QString, int> X11FfiBackend::keyNames() {
    Api& api = *m_api;
    XkbDescPtr desc = api.x.xkbGetKeyboard(api.requireDisplay(), 0x7F, 0x100);
    if (!desc) fail("XKB keyboard mapping is unavailable.");
    struct FreeKeyboard {
        Api& api;
        XkbDescPtr desc;
        ~FreeKeyboard() { api.x.xkbFreeKeyboard(desc, 0, True); }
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
    if (!m_api->x.fakeKey(m_api->requireDisplay(), static_cast<unsigned>(keycode), down ? True : False, 0))
        fail("XTest key failed.");
}

void X11FfiBackend::button(int button, bool down) {
    if (!m_api->x.fakeButton(m_api->requireDisplay(), static_cast<unsigned>(button), down ? True : False, 0))
        fail("XTest button failed.");
}

void X11FfiBackend::moveTo(int x, int y) {
    if (!m_api->x.fakeMotion(m_api->requireDisplay(), m_api->screen, x, y, 0)) fail("XTest motion failed.");
}

void X11FfiBackend::flush() { m_api->x.flush(m_api->requireDisplay()); }

void X11FfiBackend::close() {
    if (m_api) m_api->closeConnection();
}

} // namespace corvana
