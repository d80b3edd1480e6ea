#include "turn_credentials.h"

#include "format_error.h"

#include <QUrl>
#include <nlohmann/json.hpp>

namespace corvana {

namespace {

const QString kInvalid = QStringLiteral("Invalid TURN credentials.");

[[noreturn]] void invalid() { throw FormatError(kInvalid); }

QString boundedText(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) invalid();
    const QString text = QString::fromStdString(it->get<std::string>());
    if (text.isEmpty() || text.size() > TurnCredentials::maxTextLength) invalid();
    return text;
}

} // namespace

TurnCredentials::TurnCredentials(QStringList urls, QString username, QString credential, qint64 ttl,
                                 QDateTime expiresAt)
    : m_urls(std::move(urls)), m_username(std::move(username)), m_credential(std::move(credential)), m_ttl(ttl),
      m_expiresAt(std::move(expiresAt)) {}

bool TurnCredentials::isValidTurnUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != u"turn" && parsed.scheme() != u"turns")) return false;
    for (QChar c : url) {
        if (c.isSpace()) return false;
    }
    if (url.contains(QStringLiteral("://"))) return false;

    const QUrl rebuilt(QStringLiteral("https://") + url.mid(url.indexOf(u':') + 1), QUrl::StrictMode);
    if (!rebuilt.isValid() || rebuilt.host().isEmpty()) return false;
    if (!rebuilt.userInfo().isEmpty() || rebuilt.authority().contains(u'@')) return false;
    if (!rebuilt.path().isEmpty() || rebuilt.hasFragment()) return false;
    const int port = rebuilt.port();
    if (port != -1 && (port < 1 || port > 65535)) return false;

    const QString query = rebuilt.query(QUrl::FullyEncoded);
    if (query.isEmpty()) return true;
    const QStringList params = query.split(u'&');
    if (params.size() != 1) return false;
    return params.first() == u"transport=udp" || params.first() == u"transport=tcp";
}

std::optional<TurnCredentials> TurnCredentials::fromJson(const nlohmann::json& value, const QDateTime& now) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_object()) invalid();

    const auto urlsIt = value.find("urls");
    if (urlsIt == value.end() || !urlsIt->is_array() || urlsIt->empty() || urlsIt->size() > maxUrls) invalid();
    QStringList urls;
    for (const auto& entry : *urlsIt) {
        if (!entry.is_string()) invalid();
        const QString url = QString::fromStdString(entry.get<std::string>());
        if (!isValidTurnUrl(url)) invalid();
        urls.append(url);
    }
    QString username = boundedText(value, "username");
    QString credential = boundedText(value, "credential");

    const auto ttlIt = value.find("ttl");
    if (ttlIt == value.end() || !ttlIt->is_number_integer()) invalid();
    qint64 ttl = 0;
    if (ttlIt->is_number_unsigned()) {
        const auto raw = ttlIt->get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(maxTtl)) invalid();
        ttl = static_cast<qint64>(raw);
    } else {
        ttl = ttlIt->get<std::int64_t>();
    }
    if (ttl < 1 || ttl > maxTtl) invalid();

    return TurnCredentials(std::move(urls), std::move(username), std::move(credential), ttl, now.addSecs(ttl));
}

nlohmann::ordered_json TurnCredentials::toIceServer() const {
    nlohmann::ordered_json urls = nlohmann::ordered_json::array();
    for (const QString& url : m_urls) urls.push_back(url.toStdString());
    return nlohmann::ordered_json{
        {"urls", urls}, {"username", m_username.toStdString()}, {"credential", m_credential.toStdString()}};
}

} // namespace corvana
