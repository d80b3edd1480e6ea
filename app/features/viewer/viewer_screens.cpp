#include "viewer_screens.h"

#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "renderer_screen_lease.h"
#include "services/desktop/desktop_service.h"
#include "services/media/media_stats_projection.h"
#include "services/media/webrtc_service.h"
#include "services/session/session_controller.h"
#include "services/session/session_service.h"
#include "viewer_screen.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace corvana {

namespace {
using Report = std::function<void(std::optional<bool>)>;

QCoro::Task<> toggleThroughService(QPointer<DesktopService> desktop, Report report) {
    std::optional<bool> next;
    try {
        if (desktop) next = co_await desktop->toggleFullscreen();
    } catch (const std::exception& e) {
        qCWarning(lcDesktop) << "Switching full screen failed:" << e.what();
    } catch (...) {
        qCWarning(lcDesktop) << "Switching full screen failed";
    }
    report(next);
}

QCoro::Task<> leaveThroughService(QPointer<DesktopService> desktop) {
    if (desktop) co_await desktop->leaveViewerFullscreen();
}
} // namespace

ViewerScreens::ViewerScreens(SessionController& session, SessionService& sessions, WebRtcService& transport,
                             MediaStatsProjection& stats, DesktopService* desktop, QObject* parent)
    : QObject(parent), m_session(session), m_sessions(sessions), m_transport(transport), m_stats(stats),
      m_desktop(desktop), m_leases(RendererScreenLease::factory()) {}

void ViewerScreens::setLeaseFactory(ScreenLeaseFactory leases) { m_leases = std::move(leases); }

void ViewerScreens::setTimerFactory(std::function<ViewerScreen::Timers()> timers) { m_timers = std::move(timers); }

ViewerScreen* ViewerScreens::open(QQuickItem* owner) {
    SessionService* sessions = &m_sessions;
    QPointer<DesktopService> desktop = m_desktop;
    QPointer<QQuickItem> item(owner);

    ViewerScreen::Actions actions;
    actions.sendInput = [sessions](const RemoteInput& input) {
        detach(sessions->sendInput(input), lcSession(), "Sending remote input");
    };
    actions.requestQuality = [sessions](VideoQuality quality) {
        detach(sessions->requestQuality(quality), lcSession(), "Requesting a quality");
    };
    actions.sendSecureAttention = [sessions] {
        detach(sessions->sendSecureAttention(), lcSession(), "Sending Ctrl+Alt+Del");
    };
    actions.disconnect = [sessions] { detach(sessions->disconnect(), lcSession(), "Disconnecting"); };
    if (desktop) {
        actions.toggleFullscreen = [desktop](Report report) {
            detach(toggleThroughService(desktop, std::move(report)), lcDesktop(), "Switching full screen");
        };
        actions.leaveFullscreen = [desktop] {
            detach(leaveThroughService(desktop), lcDesktop(), "Leaving full screen");
        };
    } else {
        // Without a desktop service (single-window tests) the screen's own window changes.
        actions.toggleFullscreen = [item](Report report) {
            QQuickWindow* window = item ? item->window() : nullptr;
            if (!window) return report(std::nullopt);
            const bool next = window->visibility() != QWindow::FullScreen;
            if (next) window->showFullScreen();
            else window->showNormal();
            report(next);
        };
        actions.leaveFullscreen = [item] {
            if (item && item->window() && item->window()->visibility() == QWindow::FullScreen)
                item->window()->showNormal();
        };
    }

    QPointer<ViewerScreens> self(this);
    auto leases = [self] { return self ? self->m_leases() : RendererScreenLease::factory()(); };
    auto* screen = new ViewerScreen(leases, m_timers(), std::move(actions), owner);
    QQmlEngine::setObjectOwnership(screen, QQmlEngine::CppOwnership);
    screen->setSessionState(m_session.state());
    screen->setStats(m_stats.value());
    connect(&m_session, &SessionController::changed, screen,
            [this, screen] { screen->setSessionState(m_session.state()); });
    connect(&m_stats, &MediaStatsProjection::changed, screen, [this, screen] { screen->setStats(m_stats.value()); });
    if (desktop) {
        connect(desktop, &DesktopService::windowStateChanged, screen,
                [desktop, screen] { screen->setFullscreenReported(desktop->isFullScreen()); });
    }
    screen->open();
    const auto transportChanged = [this, screen] {
        screen->setTransport(m_transport.status(), m_transport.remoteStream());
    };
    connect(&m_transport, &WebRtcService::changed, screen, transportChanged);
    transportChanged();
    m_current = screen;
    return screen;
}

} // namespace corvana
