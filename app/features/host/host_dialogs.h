#pragma once

#include "host_approval.h"
#include "models/screen_source.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace corvana {

// The two dialogs of an incoming request, as the window shows them: modal over the main
// window, not dismissed by a click outside. The view implements it; the listener decides when
// each opens and closes.
class HostDialogs {
public:
    virtual ~HostDialogs() = default;

    // Opens the approval dialog for the requester's ID (as received) and completes with the
    // host user's answer when it closes, or none when closeApproval() removed it.
    virtual QCoro::Task<std::optional<HostApproval>> askApproval(QString requesterId) = 0;
    virtual void closeApproval() = 0;

    // Opens the monitor picker and completes with the chosen monitor, or none when the user
    // cancelled or closePicker() removed it.
    virtual QCoro::Task<std::optional<ScreenSource>> pickScreen(std::vector<ScreenSource> sources) = 0;
    virtual void closePicker() = 0;

    // Completes once the dialog that closed last has finished its closing animation.
    virtual QCoro::Task<> closingFinished() { co_return; }
};

// Brings the main window to the front, out of the tray if it was hidden. Handles its own
// failures and always completes.
class ForegroundWindow {
public:
    virtual ~ForegroundWindow() = default;
    virtual QCoro::Task<> show() = 0;
};

} // namespace corvana
