// The container entry of the window and tray service, its quit and disconnect handlers and the
// tray's bridge from the signaling state.
#include "app_container.h"

#include "models/ui_preferences.h"
#include "providers/records_entries.h"
#include "services/desktop/desktop_service.h"
#include "services/desktop/startup_enabled_controller.h"
#include "services/desktop/startup_service.h"
#include "services/records/ui_preferences_store.h"
#include "services/session/session_service.h"
#include "services/signaling/signaling_controller.h"

#include <stdexcept>

namespace corvana {

namespace {
QCoro::Task<bool> readStartMinimized(UiPreferencesStore* store) {
    const UiPreferences preferences = co_await store->load();
    co_return preferences.startMinimized();
}
} // namespace

DesktopService& AppContainer::desktopServiceProvider() {
    if (m_desktop) return *m_desktop;
    if (!m_platform.desktop) throw std::logic_error("no desktop platform was registered");
    UiPreferencesStore* preferences = &uiPreferencesStoreProvider();
    auto startMinimized = [preferences] { return readStartMinimized(preferences); };
    // Session end (bye to the peer), then leaving the server, then the history write: the
    // order a peer and the records rely on.
    auto quit = [this]() -> QCoro::Task<> { co_await quitSteps(); };
    auto* service = new DesktopService(m_platform.desktop(), m_platform.preferencesStore(), startMinimized, quit, this);
    m_desktop = service;
    service->setOnDisconnect([this]() -> QCoro::Task<> { co_await sessionServiceProvider().disconnect(); });
    setHostSharing(service);

    SignalingController& signaling = signalingStateProvider();
    auto signalingBridge = connect(&signaling, &SignalingController::changed, service,
                                   [service, &signaling] { service->setSignalingStatus(signaling.state().status()); });
    service->setSignalingStatus(signaling.state().status());
    if (m_session) service->setSessionPhase(m_session->state().phase);
    onDispose([this, signalingBridge, service] {
        QObject::disconnect(signalingBridge);
        if (m_hostSharing == service) m_hostSharing = nullptr;
        service->dispose();
    });
    return *service;
}

StartupService& AppContainer::startupServiceProvider() {
    if (!m_startup) m_startup = createPlatformStartupService();
    return *m_startup;
}

StartupEnabledController& AppContainer::startupEnabledProvider() {
    if (!m_startupEnabled) m_startupEnabled = new StartupEnabledController(startupServiceProvider(), this);
    return *m_startupEnabled;
}

} // namespace corvana
