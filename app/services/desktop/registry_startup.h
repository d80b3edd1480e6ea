#pragma once

#include "platform/desktop/windows_registry.h"
#include "run_key_entry.h"
#include "startup_service.h"

#include <string>

namespace corvana {

// Launch at login on Windows through the current user's Run key (see RunKeyEntry).
class RegistryStartup final : public StartupService {
public:
    static constexpr const wchar_t* runKeyPath = RunKeyEntry::runKeyPath;
    static constexpr const wchar_t* valueName = RunKeyEntry::valueName;

    RegistryStartup(WindowsRegistry& registry, std::wstring executablePath)
        : m_entry(registry, std::move(executablePath)) {}

    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<> setEnabled(bool enabled) override;

    // Synchronous forms of the two operations (the registry answers at once).
    bool readEnabled() { return m_entry.readEnabled(); }
    void writeEnabled(bool enabled) { m_entry.writeEnabled(enabled); }

private:
    RunKeyEntry m_entry;
};

} // namespace corvana
