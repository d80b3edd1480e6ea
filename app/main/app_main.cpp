// The exported entry of the application library. The host program loads this library and
// calls corvana_app_main with its command-line arguments, in order and as UTF-8.
#include "app_export.h"
#include "entry_point.h"
#include "platform/async/detach.h"
#include "platform/desktop/qt/desktop_platform_factory.h"
#include "platform/logging/log_categories.h"
#include "platform/malloc_arenas.h"
#include "platform/storage/file_credential_store.h"
#include "platform/storage/keychain/keychain_credential_store.h"
#include "platform/storage/keyring_or_file_credential_store.h"
#include "providers/app_container.h"
#include "providers/platform_services.h"
#include "providers/profile_option.h"
#include "services/desktop/desktop_service.h"

#include <QApplication>
#include <QLocale>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>
#include <exception>

namespace {

QCoro::Task<> quitApplication(corvana::AppContainer& container) {
    try {
        co_await container.shutdown();
    } catch (...) {
    }
    QCoreApplication::quit();
}

// The root window of the user interface, whatever its QML file is called.
QQuickWindow* rootWindow(QQmlApplicationEngine& engine) {
    for (QObject* root : engine.rootObjects()) {
        if (auto* window = qobject_cast<QQuickWindow*>(root)) return window;
    }
    return nullptr;
}

} // namespace

extern "C" CORVANA_APP_EXPORT int corvana_app_main(int argc, char** argv) {
    corvana::limitMallocArenas();
    // A QApplication, not a QGuiApplication: the tray icon and its menu live in Qt Widgets.
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvana"));
    QApplication::setApplicationName(QStringLiteral("Corvana"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvana"));
    // The program speaks US English only: numbers and dates follow it whatever the system's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    const corvana::ProfileOption profile = corvana::parseProfileOption(QCoreApplication::arguments());
    if (!profile.error.isEmpty()) {
        std::fprintf(stderr, "corvana: %s\n", qPrintable(profile.error));
        return 2;
    }
    QQmlApplicationEngine engine;
    corvana::PlatformServices platform = corvana::registerPlatformServices(profile.directory.value_or(QString()));
#ifndef Q_OS_WIN
    // The desktop's keyring when one answers; the owner-only file otherwise, and what is still
    // in that file moves to the keyring. A separate profile keeps its key in its own file, so
    // two copies on one desktop stay two devices.
    if (!profile.directory) {
        platform.secureCredentialStore = [] {
            return std::make_shared<corvana::KeyringOrFileCredentialStore>(
                std::make_shared<corvana::KeychainCredentialStore>(),
                std::make_shared<corvana::FileCredentialStore>(corvana::FileCredentialStore::defaultFilePath()));
        };
    }
#endif
    platform.desktop = [&engine] { return corvana::createDesktopPlatform([&engine] { return rootWindow(engine); }); };
    // The container lives until the process ends; the program ends through the event loop.
    auto* container = new corvana::AppContainer(std::move(platform), &app);
    // The desktop service decides what closing the window means (hide to the tray, disconnect
    // while sharing, or quit); it quits through the container's quit sequence and then ends the
    // program.
    QApplication::setQuitOnLastWindowClosed(false);
    QPointer<corvana::DesktopService> desktop;
    // Without a tray the window's close is not intercepted: closing it still quits cleanly.
    QObject::connect(&app, &QApplication::lastWindowClosed, container, [container, &desktop] {
        if (desktop && desktop->isQuitting()) return;
        corvana::detach(quitApplication(*container), lcDesktop(), "Quitting");
    });
    // Any other way out of the event loop still releases what the services hold.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, container, [container] { container->dispose(); });
    if (!corvana::startApplication(*container, engine)) {
        std::fprintf(stderr, "corvana: the user interface could not be started\n");
        return 1;
    }
    try {
        desktop = &container->desktopServiceProvider();
        // Queued: the quit operation that announced it finishes first.
        QObject::connect(
            desktop, &corvana::DesktopService::finished, container,
            [container] {
                container->dispose();
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
        corvana::detach(desktop->initialize(), lcDesktop(), "Starting the window and tray");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvana: the window service could not start: %s\n", e.what());
    }
    return app.exec() == 0 ? 0 : 1;
}
