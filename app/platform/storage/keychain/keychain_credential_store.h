#pragma once

#include "platform/storage/secure_credential_store.h"

namespace corvana {

// Secrets in the desktop's keyring (Secret Service or KWallet) through QtKeychain, never its
// plain-text fallback. Every failure throws; an absent entry reads as none.
class KeychainCredentialStore final : public SecureCredentialStore {
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("Corvana"));

    QCoro::Task<> remove(QString key) override;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;

private:
    QString m_service;
};

} // namespace corvana
