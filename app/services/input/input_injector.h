#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace corvana {

class RemoteInput;
class ScreenSource;

// Which implementation an injector is; the capabilities service treats some kinds differently.
enum class InjectorKind { windows, macos, x11, unsupported };

// Carries out remote input on the host. One exists per process; the session queues every call
// so none of them overlap. Failures are thrown as UserError with a sentence for the user.
class InputInjector {
public:
    virtual ~InputInjector() = default;

    virtual InjectorKind kind() const = 0;

    // Re-probes availability and permissions.
    virtual QCoro::Task<> refresh() { co_return; }
    // Prepares control of the shared monitor; lets go of anything held first.
    virtual QCoro::Task<> configure(const ScreenSource& source) = 0;
    virtual QCoro::Task<> inject(const RemoteInput& input) = 0;
    // Lets go of every key and button this injector pressed and resets scroll remainders. Tries
    // every held item even when one fails, then throws once.
    virtual QCoro::Task<> releaseAll() = 0;
    virtual QCoro::Task<> dispose() { co_await releaseAll(); }

    virtual bool canControl() const = 0;
    virtual bool canCapture() const = 0;
    virtual QString unavailableReason() const = 0;
    virtual QString failureMessage() const = 0;
};

} // namespace corvana
