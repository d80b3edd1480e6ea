#pragma once

#include "services/input/input_injector.h"
#include "services/input/x11_backend.h"

#include <QHash>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace corvana {

// Injects remote input into an X11 session through XTest. Under Wayland nothing is attempted:
// the compositor does not accept X11 input, not even through XWayland.
class LinuxInputInjector final : public InputInjector {
public:
    using Environment = QHash<QString, QString>;
    using BackendFactory = std::function<std::unique_ptr<X11Backend>()>;

    // A viewer notch (Windows: 120 wheel units = dy 20 × 6) is one X wheel click here, so a
    // notch on the viewer is a notch on every host.
    static constexpr double pixelsPerWheelStep = 20.0;

    LinuxInputInjector();
    LinuxInputInjector(Environment environment, BackendFactory factory);
    ~LinuxInputInjector() override;

    static bool isWaylandSession(const Environment& environment);
    static Environment processEnvironment();

    InjectorKind kind() const override { return InjectorKind::x11; }
    QCoro::Task<> refresh() override;
    QCoro::Task<> configure(const ScreenSource& source) override;
    QCoro::Task<> inject(const RemoteInput& input) override;
    QCoro::Task<> releaseAll() override;
    QCoro::Task<> dispose() override;

    bool canControl() const override;
    bool canCapture() const override { return true; }
    QString unavailableReason() const override;
    QString failureMessage() const override;

    // For tests and diagnostics.
    const QList<int>& heldKeycodes() const { return m_heldKeys; }
    const QList<int>& heldButtons() const { return m_heldButtons; }
    std::optional<X11Monitor> configuredMonitor() const { return m_monitor; }

private:
    void releaseAllNow();
    void moveTo(double x, double y);
    void pressButton(int xButton, bool down);
    void scrollSteps(double& remainder, double delta, int negativeButton, int positiveButton);
    void injectKey(int usage, bool down);

    Environment m_environment;
    BackendFactory m_factory;
    std::unique_ptr<X11Backend> m_backend;
    std::optional<QString> m_reason;
    QList<X11Monitor> m_monitors;
    QHash<QString, int> m_keyNames;
    std::optional<X11Monitor> m_monitor;
    QList<int> m_heldKeys;
    QList<int> m_heldButtons;
    double m_scrollX = 0;
    double m_scrollY = 0;
};

} // namespace corvana
