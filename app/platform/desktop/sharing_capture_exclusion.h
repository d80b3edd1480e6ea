#pragma once

#include <cstdint>

namespace corvana {

// Keeps the sharing banner out of the host's own screen capture where the system can: Windows
// 10 2004 (build 19041) and later. Elsewhere it is unsupported and the banner says so.
class SharingCaptureExclusion {
public:
    virtual ~SharingCaptureExclusion() = default;
    virtual bool supported() const = 0;
    // False without asking the system when unsupported or `handle` is 0; otherwise whether the
    // system applied it.
    virtual bool setExcluded(std::uintptr_t handle, bool excluded) = 0;
};

// The exclusion this platform offers (always unsupported outside Windows).
SharingCaptureExclusion& platformCaptureExclusion();

} // namespace corvana
