#pragma once

#include "host_dialogs_bridge.h"
#include "incoming_connection_listener.h"
#include "sharing_banner_view_model.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace corvana {

class AppContainer;
class DesktopForegroundWindow;
class DesktopSharingWindow;

// What the host's screens bind to: the dialogs of an incoming request (opened and closed by
// the listener while the window content is on screen) and the sharing strip.
class HostScreens : public QObject {
    Q_OBJECT
    Q_PROPERTY(corvana::HostDialogsBridge* dialogs READ dialogs CONSTANT)
    Q_PROPERTY(corvana::SharingBannerViewModel* banner READ banner CONSTANT)
public:
    HostScreens(AppContainer& container, QObject* parent);
    ~HostScreens() override;

    HostDialogsBridge* dialogs() const { return m_dialogs; }
    SharingBannerViewModel* banner() const { return m_banner; }
    // The listener while the window content is on screen, else null.
    IncomingConnectionListener* listener() const { return m_listener; }

    // The window content that wraps the listener appeared or went away. Requests are only
    // presented while it is on screen.
    Q_INVOKABLE void enterScreen();
    Q_INVOKABLE void leaveScreen();

private:
    AppContainer& m_container;
    std::unique_ptr<DesktopForegroundWindow> m_foreground;
    DesktopSharingWindow* m_sharingWindow = nullptr;
    HostDialogsBridge* m_dialogs;
    SharingBannerViewModel* m_banner;
    QPointer<IncomingConnectionListener> m_listener;
};

} // namespace corvana
