/*
 * Sends each operation to the keyring store or the file store, as keyringAnswers decides. The
 * first operation probes the keyring through m_probe, and the result in m_usesKeyring then holds
 * for this object's life. While the keyring is in use, the file is only a source of older entries:
 * read moves them over, and write and remove clear them.
 */
#include "keyring_or_file_credential_store.h"

#include "platform/logging/log_categories.h"

namespace corvana {

namespace {
// A name no one stores under: reading it only asks whether the keyring is there.
const QString probeKey = QStringLiteral("corvana.keyring-probe");
} // namespace

KeyringOrFileCredentialStore::KeyringOrFileCredentialStore(std::shared_ptr<SecureCredentialStore> keyring,
                                                           std::shared_ptr<SecureCredentialStore> file)
    : m_keyring(std::move(keyring)), m_file(std::move(file)) {}

QCoro::Task<bool> KeyringOrFileCredentialStore::probe(std::shared_ptr<SecureCredentialStore> keyring) {
    if (!keyring) co_return false;
    try {
        // The value is ignored: an absent entry is an answer too, and only an exception means
        // there is no keyring.
        co_await keyring->read(probeKey);
        co_return true;
    } catch (const std::exception& e) {
        qCInfo(lcDesktop) << "no keyring answered, secrets stay in the owner-only file:" << e.what();
        co_return false;
    }
}

QCoro::Task<bool> KeyringOrFileCredentialStore::keyringAnswers() {
    // Once chosen, the keyring is not given up: if it fails later, the operation throws instead of
    // turning to the file.
    if (m_usesKeyring) co_return *m_usesKeyring;
    auto keyring = m_keyring;
    auto start = [keyring] { return probe(keyring); };
    const bool answers = co_await m_probe.run(start);
    m_usesKeyring = answers;
    co_return answers;
}

QCoro::Task<std::optional<QString>> KeyringOrFileCredentialStore::read(QString key) {
    const bool keyring = co_await keyringAnswers();
    if (!keyring) {
        std::optional<QString> inFile = co_await m_file->read(key);
        co_return inFile;
    }
    std::optional<QString> stored = co_await m_keyring->read(key);
    if (stored) co_return stored;
    std::optional<QString> legacy;
    try {
        legacy = co_await m_file->read(key);
    } catch (const std::exception& e) {
        // An unreadable file holds nothing we can move; the keyring's answer stands.
        qCWarning(lcDesktop) << "the old credential file could not be read:" << e.what();
        co_return std::nullopt;
    }
    if (!legacy) co_return std::nullopt;
    const QString value = *legacy;
    try {
        co_await m_keyring->write(key, value);
        co_await m_file->remove(key);
    } catch (const std::exception& e) {
        // The file still has it; the move is tried again on the next read.
        qCWarning(lcDesktop) << "a secret could not be moved to the keyring:" << e.what();
    }
    // Returned whether or not the move succeeded, because the secret itself was read.
    co_return value;
}

QCoro::Task<> KeyringOrFileCredentialStore::write(QString key, QString value) {
    const bool keyring = co_await keyringAnswers();
    if (!keyring) {
        co_await m_file->write(key, value);
        co_return;
    }
    co_await m_keyring->write(key, value);
    // No older copy stays behind in the file.
    try {
        // A failure here does not fail the write: the new value is already in the keyring, which
        // read asks first.
        co_await m_file->remove(key);
    } catch (...) {
    }
}

QCoro::Task<> KeyringOrFileCredentialStore::remove(QString key) {
    const bool keyring = co_await keyringAnswers();
    // Both places are cleared, since a copy left in the file would be moved back into the keyring
    // by the next read. If the keyring refuses, the exception leaves the file untouched.
    if (keyring) co_await m_keyring->remove(key);
    co_await m_file->remove(key);
}

} // namespace corvana
