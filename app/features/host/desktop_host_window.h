#pragma once

#include "host_dialogs.h"
#include "sharing_window.h"

namespace corvana {

class DesktopService;

// The sharing strip's window is the desktop service's banner window.
class DesktopSharingWindow final : public SharingWindow {
    Q_OBJECT
public:
    explicit DesktopSharingWindow(DesktopService& desktop, QObject* parent = nullptr);

    bool collapsed() const override;
    bool captureExcluded() const override;
    QCoro::Task<> setSharingCollapsed(bool collapsed) override;
    void startDragging() override;

private:
    DesktopService& m_desktop;
};

// Brings the window forward through the desktop service. Without one (a program that runs no
// window service) the window is already shown by itself, so there is nothing to bring forward.
class DesktopForegroundWindow final : public ForegroundWindow {
public:
    explicit DesktopForegroundWindow(DesktopService* desktop) : m_desktop(desktop) {}
    QCoro::Task<> show() override;

private:
    DesktopService* m_desktop;
};

} // namespace corvana
