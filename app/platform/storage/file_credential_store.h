#pragma once

#include "secure_credential_store.h"

namespace corvana {

// Credential store for desktops without a native one we use: a JSON object file readable by the
// owner only (mode 0600) in the application data directory. Removing a key from a missing file
// succeeds.
class FileCredentialStore final : public SecureCredentialStore {
public:
    explicit FileCredentialStore(QString filePath);
    static QString defaultFilePath();

    QCoro::Task<> remove(QString key) override;

private:
    QString m_filePath;
};

} // namespace corvana
