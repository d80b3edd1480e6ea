/*
 * Creates random session IDs and checks the form of received ones.
 */
#include "session_id.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <iterator>

namespace corvana::SessionId {

QString generate() {
    // Four 32-bit words make the 16 bytes; since all are random, the machine's byte order does not
    // matter.
    quint32 words[4];
    QRandomGenerator::system()->generate(std::begin(words), std::end(words));
    const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof(words));
    return QString::fromLatin1(bytes.toHex());
}

bool isValid(const QString& text) {
    if (text.size() != 32) return false;
    for (QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

} // namespace corvana::SessionId
