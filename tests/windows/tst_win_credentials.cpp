// The credential store's Windows calls against the system's Credential Manager: secrets are
// written, replaced, read back byte for byte (also by another process) and deleted.
#include "platform/storage/windows_credential_manager_win.h"
#include "win_check.h"
#include "win_helpers.h"

#include <windows.h>
#include <wincred.h>

#include <cstring>
#include <string>

using namespace corvana::win32;

namespace {

const std::wstring target = L"Corvana/device-key.test";

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--print") == 0) {
        const auto secret = readGenericCredential(target);
        std::printf("%s", secret ? hex(*secret).c_str() : "absent");
        return 0;
    }

    deleteGenericCredential(target);
    WIN_CHECK_EQUAL(readGenericCredential(target).has_value(), false, "before the first write");

    // Base64url keys, multi-byte UTF-8 and an embedded zero byte all come back unchanged.
    const std::string secrets[] = {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8", "Schlüssel 🔑 ключ",
                                   std::string("zero\0inside", 11), "x"};
    for (const std::string& secret : secrets) {
        try {
            writeGenericCredential(target, secret);
            const auto read = readGenericCredential(target);
            WIN_CHECK_EQUAL(read.has_value(), true, secret);
            if (read) WIN_CHECK_EQUAL(hex(*read), hex(secret), "read back in this process");
            WIN_CHECK_EQUAL(corvana::wintest::runSelf(L"--print"), hex(secret), "read back by another process");
        } catch (const std::exception& error) {
            corvana::wintest::fail(__FILE__, __LINE__, std::string("writing threw ") + error.what());
        }
    }

    // One credential per target: it is generic, kept for this user on this machine.
    PCREDENTIALW* found = nullptr;
    DWORD count = 0;
    WIN_CHECK(CredEnumerateW(L"Corvana/device-key.test", 0, &count, &found));
    WIN_CHECK_EQUAL(count, 1ul, "credentials with the target name");
    if (found && count == 1) {
        WIN_CHECK_EQUAL(found[0]->Type, static_cast<DWORD>(CRED_TYPE_GENERIC), "type");
        WIN_CHECK_EQUAL(found[0]->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE), "persistence");
    }
    if (found) CredFree(found);

    deleteGenericCredential(target);
    WIN_CHECK_EQUAL(readGenericCredential(target).has_value(), false, "after deleting");
    WIN_CHECK_EQUAL(corvana::wintest::runSelf(L"--print"), std::string("absent"), "another process after deleting");
    bool deletedTwice = true;
    try {
        deleteGenericCredential(target);
    } catch (const std::exception&) {
        deletedTwice = false;
    }
    WIN_CHECK_EQUAL(deletedTwice, true, "deleting an absent credential succeeds");

    return corvana::wintest::finish("tst_win_credentials");
}
