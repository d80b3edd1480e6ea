#include "app_container.h"

#include "models/app_settings.h"
#include "models/server_key.h"
#include "services/licence_registry.h"
#include "services/local_storage.h"
#include "services/settings_controller.h"

#include <memory>

namespace corvana {

AppContainer::AppContainer(PlatformServices platform, QObject* parent)
    : QObject(parent), m_platform(std::move(platform)) {}

AppContainer::~AppContainer() = default;

AppStorage& AppContainer::storageProvider() {
    if (!m_storage) {
        m_storage = std::make_unique<LocalStorage>(m_platform.preferencesStore(), m_platform.secureCredentialStore());
    }
    return *m_storage;
}

SettingsController& AppContainer::settingsProvider() {
    if (!m_settings) m_settings = new SettingsController(storageProvider(), this);
    return *m_settings;
}

const QString& AppContainer::serverScopeProvider() {
    if (!m_serverScope) m_serverScope = serverKeyFor(AppSettings().serverUrl());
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
