/*
 * Makes the bundled fonts and their licence texts available to the application, resolving asset
 * paths through AssetPaths.
 */
#include "bundled_assets.h"

#include "platform/asset_paths.h"
#include "providers/app_container.h"
#include "services/settings/licence_registry.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace corvana {

namespace {

QString readAsset(const QString& assetPath) {
    QFile file(AssetPaths::resolve(assetPath));
    // A file that cannot be opened yields an empty text instead of an error.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

void loadInterFont() {
    const QDir fonts(AssetPaths::resolve(QStringLiteral("assets/fonts")));
    bool loaded = false;
    for (const QString& name : fonts.entryList({QStringLiteral("Inter-*.otf")}, QDir::Files)) {
        // addApplicationFont() returns -1 on failure and an id from 0 upwards on success. One
        // loaded file is enough: results of -1 and 0 leave the flag true.
        loaded |= QFontDatabase::addApplicationFont(fonts.filePath(name)) >= 0;
    }
    // If no file loaded, the application font stays as it was.
    if (loaded) QGuiApplication::setFont(QFont(QStringLiteral("Inter")));
}

} // namespace

void installBundledAssets(AppContainer& container) {
    // The licence is passed as a function, so its file is read when that function is called, not
    // during startup.
    container.licenceRegistry().add({QStringLiteral("Inter")},
                                    [] { return readAsset(QStringLiteral("assets/fonts/OFL.txt")); });
    container.licenceRegistry().add({QStringLiteral("Material Design Icons")}, [] {
        return readAsset(QStringLiteral("assets/fonts/MaterialIcons-LICENSE.txt"));
    });
    loadInterFont();
    QFontDatabase::addApplicationFont(AssetPaths::resolve(QStringLiteral("assets/fonts/MaterialIcons-Regular.ttf")));
}

} // namespace corvana
