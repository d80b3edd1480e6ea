// Launch at login against the real registry: the "Corvana" value under the current user's Run
// key, written and read through the same code the application uses.
#include "services/desktop/run_key_entry.h"
#include "windows_registry_win.h"
#include "win_check.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

using namespace corvana;

namespace {

const wchar_t* runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring installedPath = L"C:\\Program Files\\Corvana\\corvana.exe";
const std::wstring movedPath = L"D:\\Tools\\Corvana Portable\\corvana.exe";

// The type decides which field holds the data: number for REG_DWORD, text for every other type.
struct RawValue {
    DWORD type = 0;
    std::wstring text;
    DWORD number = 0;
};

// Goes straight to the Win32 API, so the checks do not rely on the class they test. A missing Run
// key and a missing value both give nullopt, while a stored empty string gives a RawValue with
// empty text.
std::optional<RawValue> rawValue() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, runKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    RawValue value;
    BYTE data[2048]{};
    // One wchar_t of the zeroed buffer is held back, 2046 of 2048 bytes, so that text stored
    // without its terminator still ends in a null when it is assigned below.
    DWORD size = sizeof(data) - sizeof(wchar_t);
    const LONG status = RegQueryValueExW(key, L"Corvana", nullptr, &value.type, data, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    if (value.type == REG_DWORD) value.number = *reinterpret_cast<DWORD*>(data);
    else value.text.assign(reinterpret_cast<const wchar_t*>(data));
    return value;
}

// Counts the values of every name under the Run key, which lets a case notice that an entry other
// than "Corvana" was added or lost. Gives 0 when the key cannot be opened.
DWORD valueCount() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, runKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD count = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return count;
}

void setRaw(DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    // Opens the key when it exists and creates it otherwise, so a value can be planted in either
    // state.
    RegCreateKeyExW(HKEY_CURRENT_USER, runKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    RegSetValueExW(key, L"Corvana", 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

void setText(DWORD type, const std::wstring& text) {
    // The registry takes the size in bytes with the terminator included: the empty text is written
    // as 2 bytes, not 0.
    setRaw(type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void removeRaw() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, runKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
    // Deleting a value that is not there merely returns an error, which is ignored, so this can be
    // called in any state.
    RegDeleteValueW(key, L"Corvana");
    RegCloseKey(key);
}

// Cuts each wchar_t down to one char, which is enough for the ASCII paths compared here. The
// failure message needs it, since wintest::text has no form for wide strings.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// One row of the table: before plants the starting value, act drives the entry, and the last two
// fields are compared with readEnabled() and with the raw registry text.
struct Case {
    const char* name;
    std::function<void()> before;  // the registry as the user left it
    std::function<void(RunKeyEntry&)> act;
    bool enabledAfter;
    std::optional<std::wstring> textAfter; // none: no text value "Corvana"
};

} // namespace

int main() {
    Win32Registry registry;
    const auto enable = [](RunKeyEntry& entry) { entry.writeEnabled(true); };
    const auto disable = [](RunKeyEntry& entry) { entry.writeEnabled(false); };
    // The installed path contains a space, so the stored command is expected in quotes; without
    // them Windows could take "C:\Program" for the program.
    const std::wstring quoted = L"\"" + installedPath + L"\"";

    const Case cases[] = {
        {"enabling once", [] {}, enable, true, quoted},
        {"enabling twice", [] {}, [](RunKeyEntry& e) { e.writeEnabled(true); e.writeEnabled(true); }, true, quoted},
        {"enabling replaces another path", [] { setText(REG_SZ, L"\"C:\\Old\\corvana.exe\""); }, enable, true,
         quoted},
        {"disabling when absent", [] {}, disable, false, std::nullopt},
        {"disabling an enabled entry", [] {}, [](RunKeyEntry& e) { e.writeEnabled(true); e.writeEnabled(false); },
         false, std::nullopt},
        {"empty value reads as disabled", [] { setText(REG_SZ, L""); }, [](RunKeyEntry&) {}, false,
         std::wstring()},
        {"expandable string counts as text",
         [] { setText(REG_EXPAND_SZ, L"\"%ProgramFiles%\\Corvana\\corvana.exe\""); },
         [](RunKeyEntry&) {}, true, std::wstring(L"\"%ProgramFiles%\\Corvana\\corvana.exe\"")},
    };

    for (const Case& c : cases) {
        removeRaw();
        RunKeyEntry entry(registry, installedPath);
        entry.writeEnabled(false); // creates the Run key when the profile has none yet
        // Taken once the key exists and "Corvana" is gone, but before the case plants its own
        // value. With three foreign entries this is 3, and a case that ends with text must then
        // find 4, even after enabling twice.
        const DWORD othersBefore = valueCount();
        c.before();
        // An exception counts as a failure of this case alone; the raw checks below and the
        // remaining cases still run.
        try {
            c.act(entry);
            WIN_CHECK_EQUAL(entry.readEnabled(), c.enabledAfter, c.name);
        } catch (const std::exception& error) {
            corvana::wintest::fail(__FILE__, __LINE__, std::string(c.name) + " threw " + error.what());
        }
        const auto value = rawValue();
        if (c.textAfter) {
            WIN_CHECK_EQUAL(value.has_value(), true, c.name);
            if (value) {
                WIN_CHECK_EQUAL(value->type == REG_SZ || value->type == REG_EXPAND_SZ, true, c.name);
                // The raw query does not expand variables, so %ProgramFiles% must come back
                // exactly as it was written.
                WIN_CHECK_EQUAL(narrow(value->text), narrow(*c.textAfter), c.name);
            }
            WIN_CHECK_EQUAL(valueCount(), othersBefore + 1, c.name);
        } else {
            WIN_CHECK_EQUAL(value.has_value(), false, c.name);
            WIN_CHECK_EQUAL(valueCount(), othersBefore, c.name);
        }
    }

    // A value of another type is not ours: it reads as absent and disabling leaves it alone.
    removeRaw();
    const DWORD number = 7;
    setRaw(REG_DWORD, &number, sizeof(number));
    RunKeyEntry entry(registry, installedPath);
    WIN_CHECK_EQUAL(entry.readEnabled(), false, "a DWORD value");
    entry.writeEnabled(false);
    const auto kept = rawValue();
    WIN_CHECK(kept && kept->type == REG_DWORD && kept->number == 7);

    // After a move the old entry still reads as enabled; switching off and on rewrites the path.
    removeRaw();
    entry.writeEnabled(true);
    // Uses the same registry but another program path, so a true result shows that reading does
    // not compare the stored path with its own.
    RunKeyEntry moved(registry, movedPath);
    WIN_CHECK_EQUAL(moved.readEnabled(), true, "after moving the program");
    WIN_CHECK_EQUAL(narrow(rawValue()->text), narrow(quoted), "after moving the program");
    moved.writeEnabled(false);
    moved.writeEnabled(true);
    WIN_CHECK_EQUAL(narrow(rawValue()->text), narrow(L"\"" + movedPath + L"\""), "switched off and on again");

    // Errors reach the caller: reading fails when the user has no Run key at all.
    removeRaw();
    RegDeleteKeyW(HKEY_CURRENT_USER, runKey);
    bool threw = false;
    try {
        entry.readEnabled();
    } catch (const RegistryError& error) {
        // Only a RegistryError with this code sets the flag; no exception, or a different code,
        // leaves it false and fails the check.
        threw = error.code() == ERROR_FILE_NOT_FOUND;
    }
    WIN_CHECK_EQUAL(threw, true, "reading without a Run key");
    entry.writeEnabled(false);
    WIN_CHECK_EQUAL(entry.readEnabled(), false, "disabling created the Run key");

    removeRaw();
    return corvana::wintest::finish("tst_win_run_key");
}
