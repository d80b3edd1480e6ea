#pragma once

#include "platform/desktop/desktop_platform.h"

#include <QString>

#include <functional>
#include <memory>

namespace corvana {

class PreferencesStore;
class SecureCredentialStore;

// The platform implementations the container builds its services on. Filled by the platform
// registration step before the entry point; tests fill it with stores in a temporary profile.
struct PlatformServices {
    std::function<std::shared_ptr<PreferencesStore>()> preferencesStore;
    std::function<std::shared_ptr<SecureCredentialStore>()> secureCredentialStore;
    std::function<QString()> applicationDataDirectory;
    // The window and tray of a desktop program; empty for headless programs and most tests.
    std::function<DesktopPlatform()> desktop;
};

// Runs each registration by itself; a failing one prints one console line naming the component
// and the error, and the others still run. A non-empty `profileDirectory` holds every store
// instead of the standard application data folder.
PlatformServices registerPlatformServices(const QString& profileDirectory = QString());

} // namespace corvana
