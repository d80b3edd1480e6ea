#include "services/settings/local_storage.h"

#include "platform/async/with_timeout.h"
#include "platform/storage/preferences_store.h"
#include "platform/storage/secure_credential_store.h"

namespace corvana {

LocalStorage::LocalStorage(std::shared_ptr<PreferencesStore> preferences,
                           std::shared_ptr<SecureCredentialStore> secure, AppSettings settings)
    : m_preferences(std::move(preferences)), m_secure(std::move(secure)), m_settings(std::move(settings)) {}

QString LocalStorage::deviceIdKey(const QString& serverUrl) {
    return QStringLiteral("corvana.device_id.") +
           QString::fromLatin1(serverUrl.trimmed().toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

QCoro::Task<AppSettings> LocalStorage::loadSettings() {
    // The legacy entry is only cleaned up; a slow or failing store must never delay or fail
    // start-up, so every error and the time-out are swallowed.
    try {
        co_await withTimeout(m_secure->remove(legacySettingsKey), legacyDeleteLimit);
    } catch (...) {
    }
    const AppSettings settings = m_settings;
    co_return settings;
}

QCoro::Task<std::optional<QString>> LocalStorage::loadDeviceId(QString serverUrl) {
    co_return co_await m_preferences->getString(deviceIdKey(serverUrl));
}

QCoro::Task<> LocalStorage::saveDeviceId(QString serverUrl, QString deviceId) {
    co_await m_preferences->setString(deviceIdKey(serverUrl), deviceId);
}

} // namespace corvana
