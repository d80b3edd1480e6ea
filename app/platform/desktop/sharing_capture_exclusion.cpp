/*
 * Passes capture exclusion requests to the Windows implementation, and answers false to everything
 * on other systems.
 */
#include "sharing_capture_exclusion.h"

#ifdef _WIN32
#include "windows_capture_exclusion_win.h"
#endif

namespace corvana {

namespace {

class PlatformCaptureExclusion final : public SharingCaptureExclusion {
public:
    bool supported() const override {
#ifdef _WIN32
        return win32::captureExclusionSupported();
#else
        return false;
#endif
    }
    bool setExcluded(std::uintptr_t handle, bool excluded) override {
#ifdef _WIN32
        try {
            return win32::setWindowCaptureExcluded(handle, excluded);
        } catch (...) {
            // A failure by exception counts as not applied, so callers only have to handle the
            // result.
            return false;
        }
#else
        (void)handle;
        (void)excluded;
        return false;
#endif
    }
};

} // namespace

SharingCaptureExclusion& platformCaptureExclusion() {
    // Created on first use and kept until the program ends.
    static PlatformCaptureExclusion exclusion;
    return exclusion;
}

} // namespace corvana
