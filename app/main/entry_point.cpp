#include "entry_point.h"

#include "features/shell/ui_entries.h"
#include "platform/asset_paths.h"
#include "providers/app_container.h"
#include "services/settings/licence_registry.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

namespace corvana {

namespace {

QString readAsset(const QString& assetPath) {
    QFile file(AssetPaths::resolve(assetPath));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

void loadInterFont() {
    const QDir fonts(AssetPaths::resolve(QStringLiteral("assets/fonts")));
    bool loaded = false;
    for (const QString& name : fonts.entryList({QStringLiteral("Inter-*.otf")}, QDir::Files)) {
        loaded |= QFontDatabase::addApplicationFont(fonts.filePath(name)) >= 0;
    }
    if (loaded) QGuiApplication::setFont(QFont(QStringLiteral("Inter")));
}

void loadIconFont() {
    QFontDatabase::addApplicationFont(AssetPaths::resolve(QStringLiteral("assets/fonts/MaterialIcons-Regular.ttf")));
}

} // namespace

bool startApplication(AppContainer& container, QQmlApplicationEngine& engine) {
    container.licenceRegistry().add({QStringLiteral("Inter")},
                                    [] { return readAsset(QStringLiteral("assets/fonts/OFL.txt")); });
    container.licenceRegistry().add({QStringLiteral("Material Design Icons")}, [] {
        return readAsset(QStringLiteral("assets/fonts/MaterialIcons-LICENSE.txt"));
    });
    loadInterFont();
    loadIconFont();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Signaling, the session and the history recorder run before any screen reads them, or a
    // request arriving early would be lost or a session left unrecorded.
    container.startServices();

    // QML sees typed controllers, not the container: each is a singleton of the Corvana module.
    auto* entries = new UiEntries(container);
    entries->install(engine);
    engine.load(QUrl(QStringLiteral("qrc:/Corvana/features/shell/Main.qml")));
    return !engine.rootObjects().isEmpty();
}

} // namespace corvana
