/*
 * Checks, strips and groups device IDs held as text. Typed input goes through validate(), which
 * tolerates spaces, reduces the text with digits() and hands the result to matchesPattern(), which
 * accepts no spaces.
 */
#include "device_id.h"

namespace corvana::DeviceId {

namespace {
const QString kEnterId = QStringLiteral("Enter a nine-digit device ID.");
const QString kUseAnother = QStringLiteral("Use the ID of another device.");

// QChar::isDigit() would also accept the decimal digits of other scripts.
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
} // namespace

bool matchesPattern(const QString& text) {
    // Checked by hand rather than with a regular expression: PCRE's "$" also matches before a
    // trailing newline, which must not let "123456789\n" through.
    if (text.size() != 9 || text.front() == u'0') return false;
    for (QChar c : text) {
        if (!isAsciiDigit(c)) return false;
    }
    return true;
}

QString digits(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (isAsciiDigit(c)) out.append(c);
    }
    return out;
}

QString format(const QString& text) {
    const QString d = digits(text);
    QString out;
    // The last group takes what is left, so 1234567 becomes "123 456 7".
    for (qsizetype i = 0; i < d.size(); i += 3) {
        if (!out.isEmpty()) out.append(u' ');
        out.append(d.mid(i, 3));
    }
    return out;
}

std::optional<QString> validate(const QString& text, const std::optional<QString>& ownId) {
    if (text.isEmpty()) return kEnterId;
    // This must run before digits() strips the text, or "12a3456789" would pass as 123456789.
    for (QChar c : text) {
        if (!isAsciiDigit(c) && c != u' ') return kEnterId;
    }
    const QString d = digits(text);
    if (!matchesPattern(d)) return kEnterId;
    // The comparison uses bare digits, so an ownId with spaces would not match.
    if (ownId && d == *ownId) return kUseAnother;
    return std::nullopt;
}

} // namespace corvana::DeviceId
