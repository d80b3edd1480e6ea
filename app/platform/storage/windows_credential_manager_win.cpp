/*
 * Reads, writes and deletes generic Windows credentials as raw bytes under a target name. Failures
 * go through fail, which puts the calling thread's last error code into the exception, so no other
 * system call may come between the failed call and it.
 */
#include "windows_credential_manager_win.h"

#include <stdexcept>
#include <vector>

#include <windows.h>
#include <wincred.h>

namespace corvana::win32 {

namespace {
[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + " (Windows error " + std::to_string(GetLastError()) + ")");
}
} // namespace

std::optional<std::string> readGenericCredential(const std::wstring& target) {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        if (GetLastError() == ERROR_NOT_FOUND) return std::nullopt;
        fail("the credential could not be read");
    }
    // The length is passed explicitly because the blob is raw bytes with no promised terminator.
    std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
    // Wiped before CredFree, after which the buffer no longer belongs to this code.
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    return secret;
}

void writeGenericCredential(const std::wstring& target, std::string_view secret) {
    // CredWriteW takes non-const buffers; copies keep the caller's data untouched and are wiped.
    std::wstring name = target;
    std::vector<BYTE> blob(secret.begin(), secret.end());
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = blob.empty() ? nullptr : blob.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const BOOL written = CredWriteW(&credential, 0);
    // Wiped before the result is checked, so the copy is cleared on failure as well.
    if (!blob.empty()) SecureZeroMemory(blob.data(), blob.size());
    if (!written) fail("the credential could not be written");
}

void deleteGenericCredential(const std::wstring& target) {
    // The error code is looked at only after a failed delete, since it means nothing after a
    // successful one.
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND)
        fail("the credential could not be deleted");
}

} // namespace corvana::win32
