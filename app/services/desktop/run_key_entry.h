#pragma once

#include "platform/desktop/windows_registry.h"

#include <string>

namespace corvana {

// The launch-at-login value: "Corvana" (REG_SZ, the quoted path of the running executable,
// nothing after it) under the current user's Run key, so no administrator rights are needed.
// Registry errors reach the caller unchanged and every opened key is closed again. Without Qt,
// so it also runs in the Windows test programs against the real registry.
class RunKeyEntry {
public:
    static constexpr const wchar_t* runKeyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr const wchar_t* valueName = L"Corvana";

    RunKeyEntry(WindowsRegistry& registry, std::wstring executablePath)
        : m_registry(registry), m_executablePath(std::move(executablePath)) {}

    // True when the value exists as text and is not empty; the path is not compared.
    bool readEnabled();
    // Enabling writes (or rewrites) the value; disabling deletes it only when it is text.
    void writeEnabled(bool enabled);

private:
    WindowsRegistry& m_registry;
    std::wstring m_executablePath;
};

} // namespace corvana
