// The exported entry of the application library. The host program loads this library and
// calls corvana_app_main with its command-line arguments, in order and as UTF-8.
#include "app_export.h"
#include "entry_point.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "platform/malloc_arenas.h"
#include "providers/app_container.h"
#include "providers/platform_services.h"
#include "providers/profile_option.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include <cstdio>

namespace {

QCoro::Task<> quitApplication(corvana::AppContainer& container) {
    try {
        co_await container.shutdown();
    } catch (...) {
    }
    QCoreApplication::quit();
}

} // namespace

extern "C" CORVANA_APP_EXPORT int corvana_app_main(int argc, char** argv) {
    corvana::limitMallocArenas();
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Corvana"));
    QGuiApplication::setApplicationName(QStringLiteral("Corvana"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Corvana"));

    const corvana::ProfileOption profile = corvana::parseProfileOption(QCoreApplication::arguments());
    if (!profile.error.isEmpty()) {
        std::fprintf(stderr, "corvana: %s\n", qPrintable(profile.error));
        return 2;
    }
    // The container lives until the process ends; the program ends through the event loop.
    auto* container = new corvana::AppContainer(
        corvana::registerPlatformServices(profile.directory.value_or(QString())), &app);
    // Closing the window quits through the container's quit sequence, so the session ends with
    // a bye, held keys are released on the host and pending history is written first.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, container, [container] {
        corvana::detach(quitApplication(*container), lcDesktop(), "Quitting");
    });
    // Any other way out of the event loop still releases what the services hold.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, container, [container] { container->dispose(); });
    QQmlApplicationEngine engine;
    if (!corvana::startApplication(*container, engine)) {
        std::fprintf(stderr, "corvana: the user interface could not be started\n");
        return 1;
    }
    return app.exec() == 0 ? 0 : 1;
}
