#include "app_container.h"

#include "models/app_settings.h"
#include "models/server_key.h"
#include "platform/async/with_timeout.h"
#include "providers/records_entries.h"
#include "services/desktop/startup_service.h"
#include "services/records/history_recorder.h"
#include "services/session/session_service.h"
#include "services/settings/licence_registry.h"
#include "services/settings/local_storage.h"
#include "services/settings/settings_controller.h"
#include "services/signaling/signaling_service.h"

#include <memory>

namespace corvana {

AppContainer::AppContainer(PlatformServices platform, QObject* parent)
    : AppContainer(std::move(platform), ContainerOptions{}, parent) {}

AppContainer::AppContainer(PlatformServices platform, ContainerOptions options, QObject* parent)
    : QObject(parent), m_platform(std::move(platform)), m_options(std::move(options)) {}

AppContainer::~AppContainer() = default;

AppSettings AppContainer::defaultSettings() const {
    return m_options.serverUrl.isEmpty() ? AppSettings() : AppSettings(m_options.serverUrl);
}

AppStorage& AppContainer::storageProvider() {
    if (!m_storage) {
        m_storage = std::make_unique<LocalStorage>(m_platform.preferencesStore(), m_platform.secureCredentialStore(),
                                                   defaultSettings());
    }
    return *m_storage;
}

void AppContainer::startServices() {
    signalingStateProvider();
    sessionStateProvider();
    historyRecorderProvider();
}

QCoro::Task<> AppContainer::quitSteps() {
    auto alive = m_alive.token();
    if (m_session) {
        try {
            co_await m_session->disconnect();
        } catch (...) {
        }
        if (!alive) co_return;
    }
    if (m_signalingService) {
        try {
            co_await m_signalingService->disconnect();
        } catch (...) {
        }
        if (!alive) co_return;
    }
    if (m_records && m_records->hasHistoryRecorder()) co_await m_records->historyRecorder().pendingWrites();
}

QCoro::Task<> AppContainer::shutdown() {
    auto alive = m_alive.token();
    if (m_disposed) co_return;
    try {
        auto steps = quitSteps();
        co_await withTimeout(std::move(steps), quitLimit);
    } catch (...) {
        // Quitting goes on whatever failed or took too long.
    }
    if (!alive) co_return;
    dispose();
}

SettingsController& AppContainer::settingsProvider() {
    if (!m_settings) m_settings = new SettingsController(storageProvider(), this);
    return *m_settings;
}

const QString& AppContainer::serverScopeProvider() {
    if (!m_serverScope) m_serverScope = serverKeyFor(defaultSettings().serverUrl());
    return *m_serverScope;
}

LicenceRegistry& AppContainer::licenceRegistry() {
    if (!m_licences) m_licences = std::make_unique<LicenceRegistry>();
    return *m_licences;
}

void AppContainer::listenSettingsForSignaling(std::function<void()> connect) {
    SettingsController& settings = settingsProvider();
    auto react = [connect](const AsyncValue<AppSettings>& previous, const AsyncValue<AppSettings>& next) {
        if (settingsRequireSignalingStart(previous, next)) connect();
    };
    auto connection = QObject::connect(&settings, &SettingsController::changed, this,
                                       [react, &settings](const AsyncValue<AppSettings>& previous) {
                                           react(previous, settings.state());
                                       });
    onDispose([connection] { QObject::disconnect(connection); });
    react(AsyncValue<AppSettings>::loading(), settings.state());
}

void AppContainer::onDispose(std::function<void()> callback) { m_disposers.push_back(std::move(callback)); }

void AppContainer::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    for (auto& callback : m_disposers) callback();
    m_disposers.clear();
}

} // namespace corvana
