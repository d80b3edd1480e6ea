#pragma once

// The dlopen'd libX11/libXtst/libXrandr entry points shared by capture and input injection.
// This header pulls in the X headers, whose macros (None, Bool, Status, …) clash with Qt's:
// include it only from .cpp files, after every Qt header.

#include "platform/x11/x11_monitor.h"

#include <QList>

#include <mutex>
#include <optional>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

namespace corvana::x11 {

// An opened shared library, closed again with its owner.
class Library {
public:
    Library() = default;
    // Leaves the library closed when the file cannot be opened.
    explicit Library(const QString& fileName);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool isOpen() const { return m_handle != nullptr; }
    void* symbol(const char* name) const;

private:
    void* m_handle = nullptr;
};

// The function table. libX11 is required; the extension libraries are optional, their entries
// stay null when the library or one of its symbols is missing.
class Api {
public:
    // Throws std::runtime_error ("cannot open libX11.so.6", "missing symbol …").
    explicit Api(const X11Libraries& files = {});
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // The table over the default library names, opened once for the process. Throws when
    // libX11 is missing.
    static const Api& shared();

    bool hasXTest() const { return testQueryExtension && fakeKey && fakeButton && fakeMotion; }
    bool hasRandrMonitors() const { return rrQueryVersion && rrGetMonitors && rrFreeMonitors; }
    bool hasShm() const { return shmQueryExtension && shmCreateImage && shmAttach && shmDetach && shmGetImage; }
    bool hasDamage() const { return damageQueryExtension && damageQueryVersion && damageCreate && damageDestroy && damageSubtract; }
    bool hasCursorImage() const { return fixesQueryExtension && fixesQueryVersion && fixesGetCursorImage; }
    // Throw std::runtime_error naming the missing library.
    void requireXTest() const;
    void requireRandrMonitors() const;

    decltype(&::XOpenDisplay) openDisplay = nullptr;
    decltype(&::XCloseDisplay) closeDisplay = nullptr;
    decltype(&::XDefaultRootWindow) defaultRootWindow = nullptr;
    decltype(&::XDefaultScreen) defaultScreen = nullptr;
    decltype(&::XDisplayWidth) displayWidth = nullptr;
    decltype(&::XDisplayHeight) displayHeight = nullptr;
    decltype(&::XFlush) flush = nullptr;
    decltype(&::XGetAtomName) getAtomName = nullptr;
    decltype(&::XFree) free = nullptr;
    decltype(&::XInitThreads) initThreads = nullptr;
    decltype(&::XkbGetKeyboard) xkbGetKeyboard = nullptr;
    decltype(&::XGetImage) getImage = nullptr;
    decltype(&::XSync) sync = nullptr;
    decltype(&::XPending) pending = nullptr;
    decltype(&::XNextEvent) nextEvent = nullptr;
    decltype(&::XConnectionNumber) connectionNumber = nullptr;
    decltype(&::XQueryPointer) queryPointer = nullptr;
    decltype(&::XDefaultVisual) defaultVisual = nullptr;
    decltype(&::XDefaultDepth) defaultDepth = nullptr;
    decltype(&::XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&::XkbFreeKeyboard) xkbFreeKeyboard = nullptr;
    decltype(&::XTestQueryExtension) testQueryExtension = nullptr;
    decltype(&::XTestFakeKeyEvent) fakeKey = nullptr;
    decltype(&::XTestFakeButtonEvent) fakeButton = nullptr;
    decltype(&::XTestFakeMotionEvent) fakeMotion = nullptr;
    decltype(&::XRRQueryVersion) rrQueryVersion = nullptr;
    decltype(&::XRRGetMonitors) rrGetMonitors = nullptr;
    decltype(&::XRRFreeMonitors) rrFreeMonitors = nullptr;
    decltype(&::XShmQueryExtension) shmQueryExtension = nullptr;
    decltype(&::XShmCreateImage) shmCreateImage = nullptr;
    decltype(&::XShmAttach) shmAttach = nullptr;
    decltype(&::XShmDetach) shmDetach = nullptr;
    decltype(&::XShmGetImage) shmGetImage = nullptr;
    decltype(&::XDamageQueryExtension) damageQueryExtension = nullptr;
    decltype(&::XDamageQueryVersion) damageQueryVersion = nullptr;
    decltype(&::XDamageCreate) damageCreate = nullptr;
    decltype(&::XDamageDestroy) damageDestroy = nullptr;
    decltype(&::XDamageSubtract) damageSubtract = nullptr;
    decltype(&::XFixesQueryExtension) fixesQueryExtension = nullptr;
    decltype(&::XFixesQueryVersion) fixesQueryVersion = nullptr;
    decltype(&::XFixesGetCursorImage) fixesGetCursorImage = nullptr;

private:
    X11Libraries m_files;
    Library m_x11;
    Library m_xtst;
    Library m_randr;
    Library m_xext;
    Library m_xdamage;
    Library m_xfixes;
};

// Held while a display is opened and its extensions set up, and while it is closed. Those steps
// go through libX11's and libXext's process-wide extension records; threads that each open and
// close their own display (captures, thumbnails, monitor lists, the injector) were caught doing
// so at the same moment as a damaged heap. Never held while pictures are read.
std::mutex& displayLifecycleMutex();

// Whether the server speaks RandR 1.5 (monitors). Asking an older server for monitors would be
// a protocol error, which Xlib answers by ending the process.
bool hasRandrMonitors(const Api& api, Display* display);

// The RandR monitors of the default screen, clipped to the screen; monitors wholly outside it
// are left out, so the list may be empty. None when the server or the libraries have no RandR
// monitors, or the server answers none or more than any desk holds. A monitor without a name is
// called "monitor-N" (its place, from 1), so capture and input agree on it.
std::optional<QList<X11Monitor>> randrMonitors(const Api& api, Display* display);

} // namespace corvana::x11
