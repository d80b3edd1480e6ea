#pragma once

#include <QString>

namespace corvana::AssetPaths {

// Directory of the bundled assets: $CORVANA_ASSET_DIR when set (tests), else "data/assets"
// beside the executable.
QString root();

// Absolute path of an asset given by its bundle path, e.g. "assets/fonts/OFL.txt".
QString resolve(const QString& assetPath);

} // namespace corvana::AssetPaths
