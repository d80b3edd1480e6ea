// Capture exclusion's version check against the system's own version report: Windows builds
// from 19041 on support it, older ones never exclude a window. Each version runs in a new process of
// this program started while the system's version values say that version.
#include "windows_capture_exclusion_win.h"
#include "win_check.h"
#include "win_helpers.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace corvana::win32;

namespace {

const wchar_t* versionKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion";

struct Version {
    DWORD major;
    DWORD minor;
    const wchar_t* build;
    unsigned long expectedBuild;
    bool supported;
};

// The probe: prints "build supported excluded restored excluded-without-window".
int probe() {
    HWND window = CreateWindowW(L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    const bool excluded = setWindowCaptureExcluded(reinterpret_cast<std::uintptr_t>(window), true);
    const bool restored = setWindowCaptureExcluded(reinterpret_cast<std::uintptr_t>(window), false);
    std::printf("%lu %d %d %d %d", windowsBuildNumber(), captureExclusionSupported() ? 1 : 0, excluded ? 1 : 0,
                restored ? 1 : 0, setWindowCaptureExcluded(0, true) ? 1 : 0);
    DestroyWindow(window);
    return 0;
}

// The system version as Wine reads it at a process's start when no version is configured.
class SystemVersion {
public:
    SystemVersion() { RegOpenKeyExW(HKEY_LOCAL_MACHINE, versionKey, 0, KEY_READ | KEY_WRITE, &m_key); }
    ~SystemVersion() {
        for (const auto& [name, saved] : m_saved) {
            if (saved.empty()) RegDeleteValueW(m_key, name.c_str());
            else RegSetValueExW(m_key, name.c_str(), 0, m_types[name], saved.data(), static_cast<DWORD>(saved.size()));
        }
        RegCloseKey(m_key);
    }
    void set(const Version& version) {
        setValue(L"CurrentMajorVersionNumber", REG_DWORD, &version.major, sizeof(DWORD));
        setValue(L"CurrentMinorVersionNumber", REG_DWORD, &version.minor, sizeof(DWORD));
        const std::wstring current = std::to_wstring(version.major == 10 ? 6 : version.major) + L"." +
                                     std::to_wstring(version.major == 10 ? 3 : version.minor);
        setValue(L"CurrentVersion", REG_SZ, current.c_str(), static_cast<DWORD>((current.size() + 1) * 2));
        setValue(L"CurrentBuildNumber", REG_SZ, version.build, static_cast<DWORD>((wcslen(version.build) + 1) * 2));
        save(L"CSDVersion");
        RegDeleteValueW(m_key, L"CSDVersion");
    }

private:
    void save(const std::wstring& name) {
        if (m_saved.count(name)) return;
        BYTE data[512];
        DWORD size = sizeof(data);
        DWORD type = 0;
        if (RegQueryValueExW(m_key, name.c_str(), nullptr, &type, data, &size) == ERROR_SUCCESS) {
            m_saved[name] = std::vector<BYTE>(data, data + size);
            m_types[name] = type;
        } else {
            m_saved[name] = {};
        }
    }
    void setValue(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        save(name);
        RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), size);
    }

    HKEY m_key = nullptr;
    std::map<std::wstring, std::vector<BYTE>> m_saved;
    std::map<std::wstring, DWORD> m_types;
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--probe") == 0) return probe();

    const Version versions[] = {
        {6, 1, L"7601", 7601, false},   // Windows 7
        {6, 3, L"9600", 9600, false},   // Windows 8.1
        {10, 0, L"18362", 18362, false}, // Windows 10 1903
        {10, 0, L"19040", 19040, false}, // one build short
        {10, 0, L"19041", 19041, true},  // Windows 10 2004
        {10, 0, L"22631", 22631, true},  // Windows 11 23H2
    };
    SystemVersion system;
    for (const Version& version : versions) {
        system.set(version);
        const std::string output = corvana::wintest::runSelf(L"--probe");
        unsigned long build = 0;
        int supported = -1;
        int excluded = -1;
        int restored = -1;
        int noWindow = -1;
        const int fields =
            std::sscanf(output.c_str(), "%lu %d %d %d %d", &build, &supported, &excluded, &restored, &noWindow);
        const std::string context = "build " + std::to_string(version.expectedBuild);
        WIN_CHECK_EQUAL(fields, 5, context + " (output \"" + output + "\")");
        WIN_CHECK_EQUAL(build, version.expectedBuild, context);
        WIN_CHECK_EQUAL(supported == 1, version.supported, context);
        // Older systems never try; newer ones ask the system, whose answer is passed on.
        if (!version.supported) {
            WIN_CHECK_EQUAL(excluded, 0, context);
            WIN_CHECK_EQUAL(restored, 0, context);
        }
        WIN_CHECK_EQUAL(noWindow, 0, context + ", without a window");
    }
    return corvana::wintest::finish("tst_win_capture_exclusion");
}
