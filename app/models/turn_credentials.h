#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace corvana {

// TURN relay credentials handed out by the signaling server. Immutable.
class TurnCredentials {
public:
    static constexpr int maxUrls = 8;
    static constexpr int maxTextLength = 512;
    static constexpr qint64 maxTtl = 2147483647;

    TurnCredentials(QStringList urls, QString username, QString credential, qint64 ttl, QDateTime expiresAt);

    // Null or absent gives none; anything malformed throws FormatError("Invalid TURN credentials.").
    // `now` is the moment of parsing; expiry is now + ttl.
    static std::optional<TurnCredentials> fromJson(const nlohmann::json& value,
                                                   const QDateTime& now = QDateTime::currentDateTime());

    static bool isValidTurnUrl(const QString& url);

    const QStringList& urls() const { return m_urls; }
    const QString& username() const { return m_username; }
    const QString& credential() const { return m_credential; }
    qint64 ttl() const { return m_ttl; }
    const QDateTime& expiresAt() const { return m_expiresAt; }

    bool isExpired(const QDateTime& now = QDateTime::currentDateTime()) const { return !(now < m_expiresAt); }

    // {"urls": [...], "username": ..., "credential": ...}
    nlohmann::ordered_json toIceServer() const;

    bool operator==(const TurnCredentials&) const = default;

private:
    QStringList m_urls;
    QString m_username;
    QString m_credential;
    qint64 m_ttl;
    QDateTime m_expiresAt;
};

} // namespace corvana
