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

// The authority-like part of the text: after the last "://", before the first "/", "#" or "?".
QString authorityPart(const QString& text) {
    const qsizetype sep = text.lastIndexOf(QStringLiteral("://"));
    QString rest = sep < 0 ? text : text.mid(sep + 3);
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

    static const QRegularExpression trailingPort(QStringLiteral(":([0-9]+)$"));
    const QString authority = authorityPart(text);
    const auto portMatch = trailingPort.match(authority);
    std::optional<std::int64_t> port;
    if (portMatch.hasMatch()) {
        port = parseInt64(portMatch.captured(1));
        if (!port) return kPortMessage;
    }

    // QUrl refuses ports above 65535 as a parse error, but such ports must get the port
    // message below, so the URI is checked with the port digits swapped for a valid one.
    QString parseable = text;
    if (portMatch.hasMatch()) {
        const qsizetype sep = text.lastIndexOf(QStringLiteral("://"));
        const qsizetype authorityStart = sep < 0 ? 0 : sep + 3;
        const qsizetype portStart = authorityStart + portMatch.capturedStart(1);
        parseable.replace(portStart, portMatch.capturedLength(1), QStringLiteral("1"));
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
    if (port && (*port < 1 || *port > 65535)) return kPortMessage;
    return std::nullopt;
}

} // namespace corvana
