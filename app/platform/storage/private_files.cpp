/*
 * Creates a folder with any missing parents, then restricts that folder's permissions.
 */
#include "private_files.h"

#include <QDir>
#include <QFile>

namespace corvana {

bool makePrivateDirectory(const QString& path) {
    if (!QDir().mkpath(path)) return false;
    QFile::setPermissions(path, ownerOnlyFolder);
    return true;
}

} // namespace corvana
