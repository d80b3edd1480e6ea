#pragma once

#include "screen_lease.h"
#include "viewer_screen.h"

#include <QObject>
#include <QPointer>

class QQuickItem;

namespace corvana {

class DesktopService;
class MediaStatsProjection;
class SessionController;
class SessionService;
class WebRtcService;

// Opens viewer screens over the real services (singleton "Viewer"): each open() builds a
// ViewerScreen owned by the QML item that shows it, fed by the session, the transport and the
// statistics, and closed when that item goes.
class ViewerScreens : public QObject {
    Q_OBJECT
public:
    ViewerScreens(SessionController& session, SessionService& sessions, WebRtcService& transport,
                  MediaStatsProjection& stats, DesktopService* desktop, QObject* parent = nullptr);

    Q_INVOKABLE corvana::ViewerScreen* open(QQuickItem* owner);
    // The screen shown now, if any (for tests and diagnostics).
    ViewerScreen* current() const { return m_current; }
    // Where screens get their renderer leases from (real renderers unless replaced); read on
    // every lease, so a retry after a change uses the new source.
    void setLeaseFactory(ScreenLeaseFactory leases);
    // Where screens opened from now on get their three timers (real ones unless replaced).
    void setTimerFactory(std::function<ViewerScreen::Timers()> timers);

private:
    SessionController& m_session;
    SessionService& m_sessions;
    WebRtcService& m_transport;
    MediaStatsProjection& m_stats;
    QPointer<DesktopService> m_desktop;
    QPointer<ViewerScreen> m_current;
    ScreenLeaseFactory m_leases;
    std::function<ViewerScreen::Timers()> m_timers = &ViewerScreen::Timers::real;
};

} // namespace corvana
