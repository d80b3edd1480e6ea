#pragma once

#include "services/settings/app_storage.h"

#include <chrono>
#include <memory>

namespace corvana {

class PreferencesStore;
class SecureCredentialStore;

class LocalStorage final : public AppStorage {
public:
    // Key of the settings entry that earlier versions kept in the credential store.
    static inline const QString legacySettingsKey = QStringLiteral("corvana.settings.v1");
    static constexpr std::chrono::milliseconds legacyDeleteLimit{2000};

    // `settings`: what loadSettings() yields (the build-time defaults unless a caller overrides them).
    LocalStorage(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<SecureCredentialStore> secure,
                 AppSettings settings = AppSettings());

    // "corvana.device_id." + base64url (with padding) of the trimmed URL's UTF-8 bytes.
    static QString deviceIdKey(const QString& serverUrl);

    QCoro::Task<AppSettings> loadSettings() override;
    QCoro::Task<std::optional<QString>> loadDeviceId(QString serverUrl) override;
    QCoro::Task<> saveDeviceId(QString serverUrl, QString deviceId) override;

private:
    std::shared_ptr<PreferencesStore> m_preferences;
    std::shared_ptr<SecureCredentialStore> m_secure;
    AppSettings m_settings;
};

} // namespace corvana
