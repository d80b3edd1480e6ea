#pragma once

#include <qcoro/qcorotask.h>

namespace corvana {

// Shows and hides the visible sign that this host shares its screen (the sharing banner and
// tray state). The desktop service implements it; without one nothing is shown.
class HostSharing {
public:
    virtual ~HostSharing() = default;
    virtual QCoro::Task<> beginHostSharing() { co_return; }
    virtual QCoro::Task<> endHostSharing() { co_return; }
};

} // namespace corvana
