/*
 * Sets up what the host's screens bind to. The dialogs bridge and the sharing strip live as long
 * as this object, while the request listener exists only between enterScreen() and leaveScreen().
 * Without a desktop platform no sharing window is created, and the strip and the foreground window
 * work from a null pointer.
 */
#include "host_screens.h"

#include "desktop_host_window.h"
#include "host_dialogs_bridge.h"
#include "incoming_connection_listener.h"
#include "providers/app_container.h"
#include "sharing_banner_view_model.h"

namespace corvana {

namespace {

DesktopService* desktopOf(AppContainer& container) {
    return container.hasDesktopPlatform() ? &container.desktopServiceProvider() : nullptr;
}

} // namespace

HostScreens::HostScreens(AppContainer& container, QObject* parent)
    : QObject(parent), m_container(container), m_foreground(std::make_unique<DesktopForegroundWindow>(desktopOf(container))),
      m_dialogs(new HostDialogsBridge(container.addressBookListProvider(), container.historyListProvider(), this)) {
    if (DesktopService* desktop = desktopOf(container)) m_sharingWindow = new DesktopSharingWindow(*desktop, this);
    m_banner = new SharingBannerViewModel(container.sessionServiceProvider(), container.hostCapabilitiesProvider(),
                                          container.historyRecorderProvider(), m_sharingWindow, this);
}

// Members are destroyed before the QObject base deletes its children, so without this delete
// m_foreground would be gone while the listener still refers to it.
HostScreens::~HostScreens() {
    // The listener's flows hold the foreground window; they stop with it.
    delete m_listener.data();
}

void HostScreens::enterScreen() {
    if (m_listener) return;
    m_listener = new IncomingConnectionListener(m_container.sessionServiceProvider(), *m_foreground, *m_dialogs, this);
}

void HostScreens::leaveScreen() {
    if (!m_listener) return;
    m_listener->leaveScreen();
    m_listener->deleteLater();
    // Cleared at once, because deleteLater() acts only from the event loop and enterScreen() may
    // have to create a new listener before then.
    m_listener = nullptr;
}

} // namespace corvana
