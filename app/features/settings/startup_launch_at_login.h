#pragma once

#include "launch_at_login.h"

namespace corvana {

class StartupEnabledController;
class StartupService;

// Launch at login as the Settings screen sees it: the state is the one startupEnabledProvider
// holds (waiting while it reads), a switch goes through the startup service and then has that
// provider read the system again, whether the switch worked or not.
class StartupLaunchAtLogin final : public LaunchAtLogin {
public:
    StartupLaunchAtLogin(StartupService& service, StartupEnabledController& enabled)
        : m_service(service), m_enabled(enabled) {}

    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<> setEnabled(bool enabled) override;

private:
    StartupService& m_service;
    StartupEnabledController& m_enabled;
};

} // namespace corvana
