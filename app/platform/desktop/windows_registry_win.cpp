#include "windows_registry_win.h"

#include <windows.h>

#include <vector>

namespace corvana {

namespace {
HKEY handle(WindowsRegistry::Key key) { return reinterpret_cast<HKEY>(key); }
WindowsRegistry::Key keyOf(HKEY key) { return reinterpret_cast<WindowsRegistry::Key>(key); }
void check(LONG status) {
    if (status != ERROR_SUCCESS) throw RegistryError(status);
}
} // namespace

WindowsRegistry::Key Win32Registry::openCurrentUser(std::uint32_t access) {
    HKEY key = nullptr;
    check(RegOpenCurrentUser(access, &key));
    return keyOf(key);
}

WindowsRegistry::Key Win32Registry::openKey(Key parent, const std::wstring& path, std::uint32_t access) {
    HKEY key = nullptr;
    check(RegOpenKeyExW(handle(parent), path.c_str(), 0, access, &key));
    return keyOf(key);
}

WindowsRegistry::Key Win32Registry::createKey(Key parent, const std::wstring& path, std::uint32_t access) {
    HKEY key = nullptr;
    check(RegCreateKeyExW(handle(parent), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                          nullptr));
    return keyOf(key);
}

std::optional<RegistryValue> Win32Registry::queryValue(Key key, const std::wstring& name) {
    DWORD type = 0;
    DWORD size = 0;
    LONG status = RegQueryValueExW(handle(key), name.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    check(status);
    RegistryValue value;
    value.type = type;
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_LINK) return value;
    // The value may grow between the two calls; ask again until it fits.
    std::vector<wchar_t> buffer;
    do {
        buffer.assign(size / sizeof(wchar_t) + 2, L'\0');
        size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        status = RegQueryValueExW(handle(key), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                  &size);
    } while (status == ERROR_MORE_DATA);
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    check(status);
    value.type = type;
    // Stored strings need not end with a terminator; the buffer's spare characters give one.
    value.text.assign(buffer.data());
    return value;
}

void Win32Registry::setString(Key key, const std::wstring& name, const std::wstring& data) {
    const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    check(RegSetValueExW(handle(key), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes));
}

void Win32Registry::deleteValue(Key key, const std::wstring& name) { check(RegDeleteValueW(handle(key), name.c_str())); }

void Win32Registry::closeKey(Key key) { RegCloseKey(handle(key)); }

} // namespace corvana
