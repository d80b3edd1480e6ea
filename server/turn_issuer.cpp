/*
 * Derives short-lived TURN logins on demand from a shared secret, storing nothing per device.
 */
#include "turn_issuer.h"

#include <QMessageAuthenticationCode>

namespace corvana::signal {

TurnIssuer::TurnIssuer(QStringList urls, QByteArray secret, qint64 ttlSeconds)
    : m_urls(std::move(urls)), m_secret(std::move(secret)), m_ttl(ttlSeconds) {}

QString TurnIssuer::credentialFor(const QByteArray& secret, const QString& username) {
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(username.toUtf8(), secret, QCryptographicHash::Sha1).toBase64());
}

nlohmann::json TurnIssuer::credentialsFor(const QString& deviceId, qint64 nowSeconds) const {
    // The expiry is part of the signed name: at time 1000 with a lifetime of 600, device abc gets
    // 1600:abc. The credential must be computed over this exact string, or the TURN server's own
    // hash will differ.
    const QString username = QStringLiteral("%1:%2").arg(nowSeconds + m_ttl).arg(deviceId);
    nlohmann::json urls = nlohmann::json::array();
    for (const QString& url : m_urls) urls.push_back(url.toStdString());
    return nlohmann::json{{"urls", urls},
                          {"username", username.toStdString()},
                          {"credential", credentialFor(m_secret, username).toStdString()},
                          {"ttl", m_ttl}};
}

} // namespace corvana::signal
