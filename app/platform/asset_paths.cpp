#include "asset_paths.h"

#include <QCoreApplication>

namespace corvana::AssetPaths {

QString root() {
    const QByteArray overridden = qgetenv("CORVANA_ASSET_DIR");
    if (!overridden.isEmpty()) return QString::fromLocal8Bit(overridden);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets");
}

QString resolve(const QString& assetPath) {
    QString relative = assetPath;
    if (relative.startsWith(QStringLiteral("assets/"))) relative.remove(0, 7);
    return root() + u'/' + relative;
}

} // namespace corvana::AssetPaths
