// The container entries of the session, transport and input services, and the callbacks that
// connect them.
#include "app_container.h"

#include "services/desktop/desktop_service.h"
#include "services/desktop/host_sharing.h"
#include "services/input/host_capabilities_service.h"
#include "services/input/input_injector.h"
#include "services/input/input_injector_factory.h"
#include "services/media/media_stats_projection.h"
#include "services/media/screen_capture_service.h"
#include "services/media/webrtc_service.h"
#include "services/session/password_guard.h"
#include "services/session/session_controller.h"
#include "services/session/session_password.h"
#include "services/session/session_service.h"
#include "services/session/webrtc_session_transport.h"
#include "services/signaling/signaling_session_port.h"

#include <stdexcept>

namespace corvana {

WebRtcService& AppContainer::webrtcServiceProvider() {
    if (m_webrtc) return *m_webrtc;
    auto* capture = new ScreenCaptureService(
        QString(), this, m_options.tickCapture ? rtc::CapturePacing::Tick : rtc::CapturePacing::Damage);
    const QString stun = m_options.stunUrl.isEmpty() ? QStringLiteral(CORVANA_STUN_URL) : m_options.stunUrl;
    auto* service = new WebRtcService(*capture, rtc::gstreamerPeerConnections(), stun, this);
    m_webrtc = service;
    onDispose([service] { service->dispose(); });
    return *service;
}

std::shared_ptr<InputInjector> AppContainer::inputInjectorProvider() {
    if (m_injector) return m_injector;
    m_injector = createInputInjector();
    auto injector = m_injector;
    onDispose([injector] {
        // Started so that a synchronous failure becomes an asynchronous one; failures at
        // shutdown are of no use to anyone.
        [](std::shared_ptr<InputInjector> target) -> QCoro::Task<> {
            try {
                co_await target->dispose();
            } catch (...) {
            }
        }(injector);
    });
    return m_injector;
}

HostCapabilitiesService& AppContainer::hostCapabilitiesProvider() {
    if (m_capabilities) return *m_capabilities;
    auto* service = new HostCapabilitiesService(inputInjectorProvider(), this);
    m_capabilities = service;
    onDispose([service] { service->dispose(); });
    return *service;
}

SessionPassword& AppContainer::sessionPasswordProvider() {
    if (!m_password) m_password = new SessionPassword(this);
    return *m_password;
}

void AppContainer::setHostSharing(HostSharing* sharing) { m_hostSharing = sharing; }

SessionService& AppContainer::sessionServiceProvider() {
    if (m_session) return *m_session;
    auto* signalingPort = new SignalingSessionPort(signalingServiceProvider(), this);
    auto* transportPort = new WebRtcSessionTransport(webrtcServiceProvider(), this);

    // Each callback reads the container when it runs, not when the session is built.
    SessionService::Callbacks callbacks;
    callbacks.readPassword = [this] { return sessionPasswordProvider().value(); };
    callbacks.regeneratePassword = [this] { sessionPasswordProvider().regenerate(); };
    callbacks.beginHostSharing = [this]() -> QCoro::Task<> {
        // Without an installed indicator the host would share its screen invisibly.
        if (!m_hostSharing) throw std::runtime_error("no sharing indicator installed");
        co_await m_hostSharing->beginHostSharing();
    };
    callbacks.endHostSharing = [this]() -> QCoro::Task<> {
        if (m_hostSharing) co_await m_hostSharing->endHostSharing();
    };
    auto* service = new SessionService(*signalingPort, *transportPort, inputInjectorProvider(),
                                       &hostCapabilitiesProvider(), callbacks, std::make_unique<PasswordGuard>(),
                                       this);
    m_session = service;
    // Every session change reaches the tray, whether or not a screen is shown.
    auto trayBridge = connect(service, &SessionService::changed, this, [this, service] {
        if (m_desktop) m_desktop->setSessionPhase(service->state().phase);
    });
    onDispose([trayBridge] { QObject::disconnect(trayBridge); });

    // Every password change cancels a pending incoming request.
    auto passwordChanges = connect(&sessionPasswordProvider(), &SessionPassword::changed, service,
                                   &SessionService::passwordRegenerated);
    onDispose([passwordChanges, service] {
        QObject::disconnect(passwordChanges);
        service->dispose();
    });
    return *service;
}

SessionController& AppContainer::sessionStateProvider() {
    if (m_sessionController) return *m_sessionController;
    auto* controller = new SessionController(sessionServiceProvider(), this);
    m_sessionController = controller;
    onDispose([controller] { controller->unsubscribe(); });
    return *controller;
}

MediaStatsProjection& AppContainer::mediaStatsProvider() {
    if (m_mediaStats) return *m_mediaStats;
    auto* projection = new MediaStatsProjection(webrtcServiceProvider(), this);
    m_mediaStats = projection;
    onDispose([projection] { projection->dispose(); });
    return *projection;
}

} // namespace corvana
