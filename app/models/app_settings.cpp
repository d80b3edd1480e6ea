#include "app_settings.h"

#include "corvana_config.h"

#include <QRegularExpression>
#include <QUrl>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>

namespace corvana {

namespace {
const QString kPortMessage = QStringLiteral("Use a server port between 1 and 65535.");
const QString kUrlMessage = QStringLiteral("Enter a ws:// or wss:// URL, for example ws://127.0.0.1:8080.");

// Where an authority-like part starts: after the first or the last "://" (the whole text if
// there is none).
qsizetype authorityStart(const QString& text, bool last) {
    const qsizetype sep = last ? text.lastIndexOf(QStringLiteral("://")) : text.indexOf(QStringLiteral("://"));
    return sep < 0 ? 0 : sep + 3;
}

// The authority-like part from `start`: up to the first "/", "#" or "?".
QString authorityFrom(const QString& text, qsizetype start) {
    const QString rest = text.mid(start);
    qsizetype end = rest.size();
    for (QChar stop : {u'/', u'#', u'?'}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end) end = at;
    }
    return rest.left(end);
}

std::optional<std::int64_t> parseInt64(const QString& digits) {
    const QByteArray bytes = digits.toLatin1();
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (ec != std::errc() || ptr != bytes.constData() + bytes.size()) return std::nullopt;
    return value;
}
} // namespace

AppSettings::AppSettings() : m_serverUrl(defaultServerUrl()) {}

QString AppSettings::defaultServerUrl() { return QStringLiteral(CORVANA_SIGNALING_URL); }

nlohmann::ordered_json AppSettings::toJson() const {
    return nlohmann::ordered_json{{"serverUrl", m_serverUrl.toStdString()}};
}

std::optional<QString> AppSettings::validateServerUrl() const {
    const QString text = m_serverUrl.trimmed();

    // The first look is at whatever follows the last "://", even inside a path or query.
    static const QRegularExpression trailingPort(QStringLiteral(":([0-9]+)$"));
    const auto lastMatch = trailingPort.match(authorityFrom(text, authorityStart(text, true)));
    if (lastMatch.hasMatch() && !parseInt64(lastMatch.captured(1))) return kPortMessage;

    // The range check is about the URL's own port, in the authority after the scheme. QUrl
    // refuses ports above 65535 as a parse error, but such ports must get the port message
    // below, so the URI is checked with those digits swapped for a valid port.
    const qsizetype ownStart = authorityStart(text, false);
    const auto portMatch = trailingPort.match(authorityFrom(text, ownStart));
    bool portInRange = true;
    QString parseable = text;
    if (portMatch.hasMatch()) {
        // Digits too long for any integer are above the range too.
        const std::optional<std::int64_t> port = parseInt64(portMatch.captured(1));
        portInRange = port && *port >= 1 && *port <= 65535;
        parseable.replace(ownStart + portMatch.capturedStart(1), portMatch.capturedLength(1), QStringLiteral("1"));
    }
    const QUrl url(parseable, QUrl::StrictMode);
    if (!url.isValid()) return kUrlMessage;

    const QString scheme = url.scheme();
    if ((scheme != u"ws" && scheme != u"wss") || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        url.authority().contains(u'@'))
        return kUrlMessage;
    if (url.hasFragment()) return kUrlMessage;
    for (QChar c : text) {
        if (c.isSpace()) return kUrlMessage;
    }
    if (!portInRange) return kPortMessage;
    return std::nullopt;
}

} // namespace corvana
