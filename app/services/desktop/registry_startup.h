#pragma once

#include "platform/desktop/windows_registry.h"
#include "startup_service.h"

#include <string>

namespace corvana {

// Launch at login on Windows: the value "Corvana" (REG_SZ, the quoted path of the running
// executable, nothing after it) under the current user's Run key, so no administrator rights
// are needed. Registry errors reach the caller unchanged and every opened key is closed again.
class RegistryStartup final : public StartupService {
public:
    static constexpr const wchar_t* runKeyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr const wchar_t* valueName = L"Corvana";

    RegistryStartup(WindowsRegistry& registry, std::wstring executablePath)
        : m_registry(registry), m_executablePath(std::move(executablePath)) {}

    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<> setEnabled(bool enabled) override;

    // Synchronous forms of the two operations (the registry answers at once).
    bool readEnabled();
    void writeEnabled(bool enabled);

private:
    WindowsRegistry& m_registry;
    std::wstring m_executablePath;
};

} // namespace corvana
