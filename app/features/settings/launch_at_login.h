#pragma once

#include <qcoro/qcorotask.h>

namespace corvana {

// Starting the program when the user signs in. The desktop side implements it per operating
// system; the Settings screen only reads and flips it.
class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;
    virtual QCoro::Task<bool> isEnabled() = 0;
    virtual QCoro::Task<> setEnabled(bool enabled) = 0;
};

} // namespace corvana
