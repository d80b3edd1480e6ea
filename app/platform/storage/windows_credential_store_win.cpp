#include "windows_credential_store_win.h"

#include <QByteArray>

#include <stdexcept>
#include <string>

#include <windows.h>
#include <wincred.h>

namespace corvana {

namespace {
[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + " (Windows error " + std::to_string(GetLastError()) + ")");
}
} // namespace

std::wstring WindowsCredentialStore::targetName(const QString& key) {
    return (QStringLiteral("Corvana/") + key).toStdWString();
}

QCoro::Task<> WindowsCredentialStore::remove(QString key) {
    const std::wstring target = targetName(key);
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND) {
        fail("the credential could not be deleted");
    }
    co_return;
}

QCoro::Task<std::optional<QString>> WindowsCredentialStore::read(QString key) {
    const std::wstring target = targetName(key);
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        if (GetLastError() == ERROR_NOT_FOUND) co_return std::nullopt;
        fail("the credential could not be read");
    }
    const QByteArray bytes(reinterpret_cast<const char*>(credential->CredentialBlob),
                           static_cast<qsizetype>(credential->CredentialBlobSize));
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    co_return QString::fromUtf8(bytes);
}

QCoro::Task<> WindowsCredentialStore::write(QString key, QString value) {
    std::wstring target = targetName(key);
    QByteArray bytes = value.toUtf8();
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.CredentialBlobSize = static_cast<DWORD>(bytes.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(bytes.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const BOOL written = CredWriteW(&credential, 0);
    SecureZeroMemory(bytes.data(), static_cast<SIZE_T>(bytes.size()));
    if (!written) fail("the credential could not be written");
    co_return;
}

} // namespace corvana
