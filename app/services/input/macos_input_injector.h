#pragma once

#include "services/input/host_permission.h"
#include "services/input/input_injector.h"

#include <memory>
#include <optional>

namespace corvana {

class MethodChannel;

// Delegates all work to the native macOS bridge behind the "corvana/input_injector" channel.
class MacOsInputInjector final : public InputInjector {
public:
    static inline const QString channelName = QStringLiteral("corvana/input_injector");

    explicit MacOsInputInjector(std::shared_ptr<MethodChannel> channel);

    InjectorKind kind() const override { return InjectorKind::macos; }
    QCoro::Task<> refresh() override;
    QCoro::Task<> configure(const ScreenSource& source) override;
    QCoro::Task<> inject(const RemoteInput& input) override;
    QCoro::Task<> releaseAll() override;

    bool canControl() const override { return m_available && m_accessibility; }
    bool canCapture() const override { return m_available && m_screenRecording; }
    QString unavailableReason() const override;
    QString failureMessage() const override;

    bool bridgeAvailable() const { return m_available; }
    bool accessibilityGranted() const { return m_accessibility; }
    bool screenRecordingGranted() const { return m_screenRecording; }

    // Asks the operating system for the permission (the system shows its own prompt).
    QCoro::Task<> requestPermission(HostPermission permission);
    // Opens the system settings page of the permission.
    QCoro::Task<> openPermissionSettings(HostPermission permission);

private:
    std::shared_ptr<MethodChannel> m_channel;
    bool m_available = false;
    bool m_accessibility = false;
    bool m_screenRecording = false;
    std::optional<QString> m_message;
};

} // namespace corvana
