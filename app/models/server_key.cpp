/*
 * Hashes the URL text exactly as given, so even a trailing slash or a different letter case gives
 * another key.
 */
#include "server_key.h"

#include <QCryptographicHash>

namespace corvana {

QString serverKeyFor(const QString& serverUrl) {
    return QString::fromLatin1(
        QCryptographicHash::hash(serverUrl.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace corvana
