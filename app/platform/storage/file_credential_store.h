#pragma once

#include "secure_credential_store.h"

#include <QJsonObject>

namespace corvana {

// Credential store for desktops without a native one we use: a JSON object file readable by the
// owner only (mode 0600) in the application data directory. Removing a key from a missing file
// succeeds; reading from a missing file gives no value.
class FileCredentialStore final : public SecureCredentialStore {
public:
    explicit FileCredentialStore(QString filePath);
    static QString defaultFilePath();

    QCoro::Task<> remove(QString key) override;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;

private:
    // The file's object (empty when the file is missing); throws when it cannot be read or is
    // not a JSON object, so a damaged file is never silently replaced.
    QJsonObject load() const;
    void save(const QJsonObject& object) const;

    QString m_filePath;
};

} // namespace corvana
