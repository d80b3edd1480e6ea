#include <QByteArray>
#include <QString>

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/x11/x11_api.h"

namespace corvana::x11 {

Library::Library(const QString& fileName)
    : m_handle(dlopen(fileName.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL)) {}

Library::~Library() {
    if (m_handle) dlclose(m_handle);
}

void* Library::symbol(const char* name) const { return m_handle ? dlsym(m_handle, name) : nullptr; }

namespace {

template <typename Fn>
void bindOptional(const Library& library, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(library.symbol(name));
}

template <typename Fn>
void bindRequired(const Library& library, const char* name, Fn& out) {
    bindOptional(library, name, out);
    if (!out) throw std::runtime_error(std::string("missing symbol ") + name);
}

} // namespace

Api::Api(const X11Libraries& files) : m_files(files), m_x11(files.x11), m_xtst(files.xtst), m_randr(files.randr), m_xext(files.xext),
      m_xdamage(files.xdamage), m_xfixes(files.xfixes) {
    if (!m_x11.isOpen()) throw std::runtime_error("cannot open " + files.x11.toStdString());
    bindRequired(m_x11, "XOpenDisplay", openDisplay);
    bindRequired(m_x11, "XCloseDisplay", closeDisplay);
    bindRequired(m_x11, "XDefaultRootWindow", defaultRootWindow);
    bindRequired(m_x11, "XDefaultScreen", defaultScreen);
    bindRequired(m_x11, "XDisplayWidth", displayWidth);
    bindRequired(m_x11, "XDisplayHeight", displayHeight);
    bindRequired(m_x11, "XFlush", flush);
    bindRequired(m_x11, "XGetAtomName", getAtomName);
    bindRequired(m_x11, "XFree", free);
    bindRequired(m_x11, "XInitThreads", initThreads);
    bindRequired(m_x11, "XkbGetKeyboard", xkbGetKeyboard);
    bindRequired(m_x11, "XkbFreeKeyboard", xkbFreeKeyboard);
    bindRequired(m_x11, "XGetImage", getImage);
    bindRequired(m_x11, "XSync", sync);
    bindRequired(m_x11, "XPending", pending);
    bindRequired(m_x11, "XNextEvent", nextEvent);
    bindRequired(m_x11, "XConnectionNumber", connectionNumber);
    bindRequired(m_x11, "XQueryPointer", queryPointer);
    bindRequired(m_x11, "XDefaultVisual", defaultVisual);
    bindRequired(m_x11, "XDefaultDepth", defaultDepth);
    bindRequired(m_x11, "XSetErrorHandler", setErrorHandler);
    bindOptional(m_xtst, "XTestQueryExtension", testQueryExtension);
    bindOptional(m_xtst, "XTestFakeKeyEvent", fakeKey);
    bindOptional(m_xtst, "XTestFakeButtonEvent", fakeButton);
    bindOptional(m_xtst, "XTestFakeMotionEvent", fakeMotion);
    bindOptional(m_randr, "XRRQueryVersion", rrQueryVersion);
    bindOptional(m_randr, "XRRGetMonitors", rrGetMonitors);
    bindOptional(m_randr, "XRRFreeMonitors", rrFreeMonitors);
    bindOptional(m_xext, "XShmQueryExtension", shmQueryExtension);
    bindOptional(m_xext, "XShmCreateImage", shmCreateImage);
    bindOptional(m_xext, "XShmAttach", shmAttach);
    bindOptional(m_xext, "XShmDetach", shmDetach);
    bindOptional(m_xext, "XShmGetImage", shmGetImage);
    bindOptional(m_xdamage, "XDamageQueryExtension", damageQueryExtension);
    bindOptional(m_xdamage, "XDamageQueryVersion", damageQueryVersion);
    bindOptional(m_xdamage, "XDamageCreate", damageCreate);
    bindOptional(m_xdamage, "XDamageDestroy", damageDestroy);
    bindOptional(m_xdamage, "XDamageSubtract", damageSubtract);
    bindOptional(m_xfixes, "XFixesQueryExtension", fixesQueryExtension);
    bindOptional(m_xfixes, "XFixesQueryVersion", fixesQueryVersion);
    bindOptional(m_xfixes, "XFixesGetCursorImage", fixesGetCursorImage);
}

const Api& Api::shared() {
    static const Api api;
    return api;
}

void Api::requireXTest() const {
    if (!hasXTest()) throw std::runtime_error("cannot open " + m_files.xtst.toStdString());
}

void Api::requireRandrMonitors() const {
    if (!hasRandrMonitors()) throw std::runtime_error("cannot open " + m_files.randr.toStdString());
}

std::mutex& displayLifecycleMutex() {
    static std::mutex mutex;
    return mutex;
}

bool hasRandrMonitors(const Api& api, Display* display) {
    if (!api.hasRandrMonitors()) return false;
    int major = 0;
    int minor = 0;
    return api.rrQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
}

std::optional<QList<X11Monitor>> randrMonitors(const Api& api, Display* display) {
    if (!hasRandrMonitors(api, display)) return std::nullopt;
    int count = 0;
    XRRMonitorInfo* list = api.rrGetMonitors(display, api.defaultRootWindow(display), True, &count);
    struct FreeMonitors {
        const Api& api;
        XRRMonitorInfo* list;
        ~FreeMonitors() {
            if (list) api.rrFreeMonitors(list);
        }
    } freeLater{api, list};
    // A server claiming more monitors than any desk holds is answering nonsense.
    if (!list || count < 1 || count > 128) return std::nullopt;

    const int screen = api.defaultScreen(display);
    const int screenWidth = api.displayWidth(display, screen);
    const int screenHeight = api.displayHeight(display, screen);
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
        if (char* name = m.name ? api.getAtomName(display, m.name) : nullptr) {
            monitor.name = QString::fromUtf8(name);
            api.free(name);
        }
        if (monitor.name.isEmpty()) monitor.name = QStringLiteral("monitor-%1").arg(i + 1);
        monitor.x = left;
        monitor.y = top;
        monitor.width = right - left;
        monitor.height = bottom - top;
        monitor.primary = m.primary != 0;
        out.append(monitor);
    }
    return out;
}

} // namespace corvana::x11
