#pragma once

#include "services/input/input_injector.h"
#include "services/input/monitor_geometry.h"
#include "services/input/windows_display_api.h"
#include "services/input/windows_input_record.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace corvana {

// Injects remote input on a Windows host through SendInput: keys as scan codes (the host's
// layout decides the character), the pointer in absolute virtual-desktop coordinates of the
// shared monitor. Every event first re-reads that monitor and stops on any layout change.
class WindowsInputInjector final : public InputInjector {
public:
    using Send = std::function<unsigned(const WindowsInputRecord* records, unsigned count)>;

    // `source.id` of a Windows screen source is its EnumDisplayDevices number.
    WindowsInputInjector(std::shared_ptr<WindowsDisplayApi> display, Send send);

    struct MonitorReading {
        std::wstring deviceKey;
        MonitorGeometry geometry;
    };
    // Reads monitor `number` under per-monitor DPI awareness (always restored). Throws UserError.
    MonitorReading readMonitor(std::uint32_t number);

    InjectorKind kind() const override { return InjectorKind::windows; }
    QCoro::Task<> configure(const ScreenSource& source) override;
    QCoro::Task<> inject(const RemoteInput& input) override;
    QCoro::Task<> releaseAll() override;

    bool canControl() const override { return true; }
    bool canCapture() const override { return true; }
    QString unavailableReason() const override;
    QString failureMessage() const override;

    const QList<int>& heldKeys() const { return m_heldKeys; }
    const QList<int>& heldButtons() const { return m_heldButtons; }
    double horizontalRemainder() const { return m_scrollX; }
    double verticalRemainder() const { return m_scrollY; }

private:
    void injectNow(const RemoteInput& input);
    void releaseAllNow();
    void sendRecord(const WindowsInputRecord& record);
    void sendKey(int usage, bool down);
    void sendButton(int button, bool down);

    std::shared_ptr<WindowsDisplayApi> m_display;
    Send m_send;
    QList<int> m_heldKeys;
    QList<int> m_heldButtons;
    std::optional<std::uint32_t> m_monitorNumber;
    std::wstring m_deviceKey;
    std::optional<MonitorGeometry> m_geometry;
    double m_scrollX = 0;
    double m_scrollY = 0;
};

} // namespace corvana
