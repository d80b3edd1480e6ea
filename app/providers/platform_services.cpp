#include "platform_services.h"

#include "platform/storage/file_credential_store.h"
#include "platform/storage/json_file_preferences_store.h"

#include <QStandardPaths>
#ifdef Q_OS_WIN
#include "platform/storage/windows_credential_store_win.h"
#endif

#include <cstdio>
#include <exception>

namespace corvana {

namespace {
template <typename Register>
void registerOne(const char* component, Register registration) {
    try {
        registration();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvana: registering %s failed: %s\n", component, e.what());
    } catch (...) {
        std::fprintf(stderr, "corvana: registering %s failed: unknown error\n", component);
    }
}
} // namespace

PlatformServices registerPlatformServices(const QString& profileDirectory) {
    PlatformServices services;
    const auto inProfile = [profileDirectory](const QString& defaultPath, const QString& name) {
        return profileDirectory.isEmpty() ? defaultPath : profileDirectory + u'/' + name;
    };
    registerOne("secure credential store", [&] {
#ifdef Q_OS_WIN
        services.secureCredentialStore = [] { return std::make_shared<WindowsCredentialStore>(); };
#else
        services.secureCredentialStore = [inProfile] {
            return std::make_shared<FileCredentialStore>(
                inProfile(FileCredentialStore::defaultFilePath(), QStringLiteral("credentials.json")));
        };
#endif
    });
    registerOne("application paths", [&] {
        services.applicationDataDirectory = [profileDirectory] {
            return profileDirectory.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                              : profileDirectory;
        };
    });
    registerOne("preferences store", [&] {
        services.preferencesStore = [inProfile] {
            return std::make_shared<JsonFilePreferencesStore>(
                inProfile(JsonFilePreferencesStore::defaultFilePath(), QStringLiteral("preferences.json")));
        };
    });
    return services;
}

} // namespace corvana
