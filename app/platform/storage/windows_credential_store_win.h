#pragma once

#include "secure_credential_store.h"

#include <string>

namespace corvana {

// The Windows Credential Manager: one generic credential per key, named "Corvana/<key>", kept for
// the current user on this machine; the value is stored as its UTF-8 bytes.
class WindowsCredentialStore final : public SecureCredentialStore {
public:
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;

private:
    static std::wstring targetName(const QString& key);
};

} // namespace corvana
