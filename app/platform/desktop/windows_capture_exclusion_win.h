#pragma once

// Plain functions over the Win32 API, without Qt, so the file compiles with any Windows
// toolchain.
#include <cstdint>

namespace corvana::win32 {

// The Windows build number from RtlGetVersion (GetVersionEx lies to unmanifested programs), or
// 0 when it cannot be read.
unsigned long windowsBuildNumber();
// WDA_EXCLUDEFROMCAPTURE exists from build 19041 on.
bool captureExclusionSupported();
bool setWindowCaptureExcluded(std::uintptr_t handle, bool excluded);

} // namespace corvana::win32
