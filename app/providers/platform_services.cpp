#include "platform_services.h"

#include "platform/storage/file_credential_store.h"
#include "platform/storage/json_file_preferences_store.h"

#include <QStandardPaths>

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

PlatformServices registerPlatformServices() {
    PlatformServices services;
    registerOne("secure credential store", [&] {
        services.secureCredentialStore = [] {
            return std::make_shared<FileCredentialStore>(FileCredentialStore::defaultFilePath());
        };
    });
    registerOne("application paths", [&] {
        services.applicationDataDirectory = [] {
            return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        };
    });
    registerOne("preferences store", [&] {
        services.preferencesStore = [] {
            return std::make_shared<JsonFilePreferencesStore>(JsonFilePreferencesStore::defaultFilePath());
        };
    });
    return services;
}

} // namespace corvana
