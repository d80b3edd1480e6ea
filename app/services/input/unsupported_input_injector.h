/*
 * Implements the injector interface with fixed answers and no state: capture is allowed, control
 * is not, and one message serves as reason, failure text and inject error.
 */
#pragma once

#include "services/input/input_injector.h"

namespace corvana {

// For operating systems without remote-control support: screen sharing still works.
class UnsupportedInputInjector final : public InputInjector {
public:
    static inline const QString message = QStringLiteral("View only: remote control is unavailable on this platform.");

    InjectorKind kind() const override { return InjectorKind::unsupported; }
    // Completes without an error, so selecting a screen to share still works; only inject refuses.
    QCoro::Task<> configure(const ScreenSource&) override { co_return; }
    QCoro::Task<> inject(const RemoteInput& input) override;
    QCoro::Task<> releaseAll() override { co_return; }
    QCoro::Task<> dispose() override { co_return; }

    bool canControl() const override { return false; }
    bool canCapture() const override { return true; }
    QString unavailableReason() const override { return message; }
    QString failureMessage() const override { return message; }
};

} // namespace corvana
