#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace corvana::signal {

// Time-limited TURN credentials in coturn's shared-secret scheme (its "REST API" mode,
// static-auth-secret): user name "<expiry unix time>:<device ID>", credential the base64 of
// HMAC-SHA1 over the user name keyed with the secret. coturn checks them without any call back.
class TurnIssuer {
public:
    TurnIssuer(QStringList urls, QByteArray secret, qint64 ttlSeconds);

    // The `turn` object of the wire protocol for `deviceId`, valid from `nowSeconds` (Unix time).
    nlohmann::json credentialsFor(const QString& deviceId, qint64 nowSeconds) const;

    static QString credentialFor(const QByteArray& secret, const QString& username);

private:
    QStringList m_urls;
    QByteArray m_secret;
    qint64 m_ttl;
};

} // namespace corvana::signal
