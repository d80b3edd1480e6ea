#include "windows_capture_exclusion_win.h"

#include <windows.h>

namespace corvana::win32 {

namespace {
constexpr unsigned long firstBuildWithExclusion = 19041;
constexpr DWORD excludeFromCapture = 0x11; // WDA_EXCLUDEFROMCAPTURE
constexpr DWORD noAffinity = 0;            // WDA_NONE

struct VersionInfo {
    ULONG size;
    ULONG major;
    ULONG minor;
    ULONG build;
    ULONG platform;
    WCHAR servicePack[128];
};
using RtlGetVersionFunction = LONG(WINAPI*)(VersionInfo*);
} // namespace

unsigned long windowsBuildNumber() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return 0;
    auto function = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!function) return 0;
    VersionInfo info{};
    info.size = sizeof(info);
    if (function(&info) != 0) return 0;
    return info.build;
}

bool captureExclusionSupported() { return windowsBuildNumber() >= firstBuildWithExclusion; }

bool setWindowCaptureExcluded(std::uintptr_t handle, bool excluded) {
    if (handle == 0 || !captureExclusionSupported()) return false;
    HWND window = reinterpret_cast<HWND>(handle);
    return SetWindowDisplayAffinity(window, excluded ? excludeFromCapture : noAffinity) != FALSE;
}

} // namespace corvana::win32
