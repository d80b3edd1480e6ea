#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

namespace corvana {

// Starting the program when the user signs in: on or off, and whether it is on. Failures of
// the system store reach the caller unchanged.
class StartupService {
public:
    virtual ~StartupService() = default;
    virtual QCoro::Task<bool> isEnabled() = 0;
    virtual QCoro::Task<> setEnabled(bool enabled) = 0;
};

// The form this system uses: the Run key on Windows, an XDG autostart entry elsewhere; both
// start the running executable.
std::unique_ptr<StartupService> createPlatformStartupService();

} // namespace corvana
