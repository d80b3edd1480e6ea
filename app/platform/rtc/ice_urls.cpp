#include "platform/rtc/ice_urls.h"

#include <QUrl>

namespace corvana::rtc {
namespace {

struct HostPort {
    QString hostPort;
    QString query;
};

// Splits "host[:port][?query]" and adds the default port when none is given.
std::optional<HostPort> splitServer(const QString& rest, int defaultPort) {
    QString hostPort = rest;
    QString query;
    const int q = rest.indexOf(u'?');
    if (q >= 0) {
        hostPort = rest.left(q);
        query = rest.mid(q + 1);
    }
    if (hostPort.isEmpty() || hostPort.contains(u'/') || hostPort.contains(u'@')) return std::nullopt;
    const bool bracketed = hostPort.startsWith(u'[');
    const int close = hostPort.indexOf(u']');
    const int colon = hostPort.lastIndexOf(u':');
    const bool hasPort = bracketed ? (close >= 0 && colon > close) : colon >= 0;
    if (!hasPort) hostPort += QStringLiteral(":") + QString::number(defaultPort);
    return HostPort{hostPort, query};
}

} // namespace

std::optional<QString> stunServerUri(const QString& url) {
    if (!url.startsWith(QLatin1String("stun:")) || url.startsWith(QLatin1String("stun://"))) return std::nullopt;
    const auto server = splitServer(url.mid(5), 3478);
    if (!server) return std::nullopt;
    return QStringLiteral("stun://") + server->hostPort;
}

std::optional<QString> turnServerUri(const QString& url, const QString& username, const QString& credential) {
    QString scheme;
    int defaultPort = 3478;
    if (url.startsWith(QLatin1String("turn:"))) {
        scheme = QStringLiteral("turn");
    } else if (url.startsWith(QLatin1String("turns:"))) {
        scheme = QStringLiteral("turns");
        defaultPort = 5349;
    } else {
        return std::nullopt;
    }
    const auto server = splitServer(url.mid(scheme.size() + 1), defaultPort);
    if (!server) return std::nullopt;
    QString out = scheme + QStringLiteral("://") + QString::fromLatin1(QUrl::toPercentEncoding(username)) +
                  QStringLiteral(":") + QString::fromLatin1(QUrl::toPercentEncoding(credential)) + QStringLiteral("@") +
                  server->hostPort;
    if (!server->query.isEmpty()) out += QStringLiteral("?") + server->query;
    return out;
}

} // namespace corvana::rtc
