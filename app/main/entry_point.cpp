#include "entry_point.h"

#include "platform/asset_paths.h"
#include "providers/app_container.h"
#include "services/settings/licence_registry.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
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

} // namespace

bool startApplication(AppContainer& container, QQmlApplicationEngine& engine) {
    container.licenceRegistry().add({QStringLiteral("Inter")},
                                    [] { return readAsset(QStringLiteral("assets/fonts/OFL.txt")); });
    loadInterFont();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Signaling, the session and the history recorder run before any screen reads them, or a
    // request arriving early would be lost or a session left unrecorded.
    container.startServices();

    engine.rootContext()->setContextProperty(QStringLiteral("appContainer"), &container);
    engine.load(QUrl(QStringLiteral("qrc:/Corvana/features/shell/Main.qml")));
    return !engine.rootObjects().isEmpty();
}

} // namespace corvana
