/*
 * Stores QString secrets through the win32 credential functions, converting them to and from UTF-8
 * and building the target name from the key. None of the methods awaits anything, so the Windows
 * call is finished by the time the coroutine ends, and its exceptions reach whoever awaits the
 * task.
 */
#include "windows_credential_store_win.h"

#include "windows_credential_manager_win.h"

#include <QByteArray>

#include <windows.h>

namespace corvana {

std::wstring WindowsCredentialStore::targetName(const QString& key) {
    return (QStringLiteral("Corvana/") + key).toStdWString();
}

QCoro::Task<> WindowsCredentialStore::remove(QString key) {
    win32::deleteGenericCredential(targetName(key));
    co_return;
}

QCoro::Task<std::optional<QString>> WindowsCredentialStore::read(QString key) {
    std::optional<std::string> secret = win32::readGenericCredential(targetName(key));
    if (!secret) co_return std::nullopt;
    const QString value = QString::fromUtf8(secret->data(), static_cast<qsizetype>(secret->size()));
    SecureZeroMemory(secret->data(), secret->size());
    co_return value;
}

QCoro::Task<> WindowsCredentialStore::write(QString key, QString value) {
    QByteArray bytes = value.toUtf8();
    try {
        win32::writeGenericCredential(targetName(key), std::string_view(bytes.constData(), bytes.size()));
    } catch (...) {
        // The encoded copy is wiped on this path too, before the exception travels on.
        SecureZeroMemory(bytes.data(), static_cast<SIZE_T>(bytes.size()));
        throw;
    }
    SecureZeroMemory(bytes.data(), static_cast<SIZE_T>(bytes.size()));
    co_return;
}

} // namespace corvana
