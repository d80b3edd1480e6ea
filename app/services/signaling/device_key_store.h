#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace corvana {

class SecureCredentialStore;

// The secret that proves to a signaling server that this installation owns the device IDs it
// was given there: 32 secure random bytes per server URL, written as 64 lower-case hex
// characters and kept in the platform's secure credential store.
class DeviceKeyStore {
public:
    explicit DeviceKeyStore(std::shared_ptr<SecureCredentialStore> store);

    // "corvana.device_key." + base64url (with padding) of the trimmed URL's UTF-8 bytes.
    static QString keyName(const QString& serverUrl);

    // The stored key for this server; on first use (or when the stored entry is unusable) a new
    // key is created and stored before it is returned. Store failures reach the caller.
    QCoro::Task<QString> keyFor(QString serverUrl);

private:
    std::shared_ptr<SecureCredentialStore> m_store;
};

} // namespace corvana
