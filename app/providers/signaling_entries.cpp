// The container entries of the signaling client: the service and the mirror of its state.
#include "app_container.h"

#include "models/app_settings.h"
#include "services/settings/settings_controller.h"
#include "services/signaling/device_key_store.h"
#include "services/signaling/signaling_controller.h"
#include "services/signaling/signaling_service.h"

namespace corvana {

SignalingService& AppContainer::signalingServiceProvider() {
    if (m_signalingService) return *m_signalingService;
    auto keys = std::make_shared<DeviceKeyStore>(m_platform.secureCredentialStore());
    auto settings = [this] {
        const auto& state = settingsProvider().state();
        return state.isAvailable() ? *state.value() : defaultSettings();
    };
    auto* service = new SignalingService(storageProvider(), std::move(keys), settings, this);
    m_signalingService = service;
    onDispose([service] { service->dispose(); });
    listenSettingsForSignaling([service] { service->connect(); });
    return *service;
}

SignalingController& AppContainer::signalingStateProvider() {
    if (m_signalingController) return *m_signalingController;
    auto* controller = new SignalingController(signalingServiceProvider(), this);
    m_signalingController = controller;
    onDispose([controller] { controller->unsubscribe(); });
    return *controller;
}

} // namespace corvana
