#pragma once

#include "secure_credential_store.h"

#include "platform/async/shared_operation.h"

#include <memory>

namespace corvana {

// Uses the desktop's keyring when one answers, else the owner-only file (headless hosts). The
// choice is made once, at the first operation. With a keyring, a key still in the file moves to
// the keyring the first time it is read: written there first, removed from the file only after
// that succeeded, so it is never lost.
class KeyringOrFileCredentialStore final : public SecureCredentialStore {
public:
    KeyringOrFileCredentialStore(std::shared_ptr<SecureCredentialStore> keyring,
                                 std::shared_ptr<SecureCredentialStore> file);

    QCoro::Task<> remove(QString key) override;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;

    // Whether the keyring answered (after the first operation).
    bool usesKeyring() const { return m_usesKeyring.value_or(false); }

private:
    QCoro::Task<bool> keyringAnswers();
    static QCoro::Task<bool> probe(std::shared_ptr<SecureCredentialStore> keyring);

    std::shared_ptr<SecureCredentialStore> m_keyring;
    std::shared_ptr<SecureCredentialStore> m_file;
    std::optional<bool> m_usesKeyring;
    SharedOperation<bool> m_probe;
};

} // namespace corvana
