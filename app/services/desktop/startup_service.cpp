#include "startup_service.h"

#include <QCoreApplication>
#include <QDir>

#ifdef _WIN32
#include "platform/desktop/windows_registry_win.h"
#include "registry_startup.h"
#else
#include "xdg_autostart_startup.h"
#endif

namespace corvana {

std::unique_ptr<StartupService> createPlatformStartupService() {
    const QString executable = QCoreApplication::applicationFilePath();
#ifdef _WIN32
    static Win32Registry registry;
    return std::make_unique<RegistryStartup>(registry, QDir::toNativeSeparators(executable).toStdWString());
#else
    return std::make_unique<XdgAutostartStartup>(executable);
#endif
}

} // namespace corvana
