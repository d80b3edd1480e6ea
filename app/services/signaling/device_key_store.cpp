#include "services/signaling/device_key_store.h"

#include "models/signaling_protocol.h"
#include "platform/storage/secure_credential_store.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <iterator>

namespace corvana {

DeviceKeyStore::DeviceKeyStore(std::shared_ptr<SecureCredentialStore> store) : m_store(std::move(store)) {}

QString DeviceKeyStore::keyName(const QString& serverUrl) {
    return QStringLiteral("corvana.device_key.") +
           QString::fromLatin1(serverUrl.trimmed().toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

namespace {
QString newKey() {
    quint32 words[8];
    QRandomGenerator::system()->generate(std::begin(words), std::end(words));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex());
}
} // namespace

QCoro::Task<QString> DeviceKeyStore::keyFor(QString serverUrl) {
    const QString name = keyName(serverUrl);
    const std::optional<QString> stored = co_await m_store->read(name);
    QString key = stored.value_or(QString());
    if (SignalingProtocol::isValidDeviceKey(key)) co_return key;
    key = newKey();
    co_await m_store->write(name, key);
    co_return key;
}

} // namespace corvana
