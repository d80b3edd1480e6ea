#pragma once

// The few registry calls launch at login needs, as an interface so its rules can be checked
// here over a fake registry. Without Qt, so the Windows implementation compiles with any
// Windows toolchain.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvana {

// A failed registry call with the system's error code.
class RegistryError : public std::runtime_error {
public:
    explicit RegistryError(long code) : std::runtime_error("registry error " + std::to_string(code)), m_code(code) {}
    long code() const noexcept { return m_code; }

private:
    long m_code;
};

struct RegistryValue {
    std::uint32_t type = 0;
    // The data as text, for the text types only.
    std::wstring text;
};

class WindowsRegistry {
public:
    using Key = std::uintptr_t;
    static constexpr std::uint32_t keyRead = 0x20019;      // KEY_READ
    static constexpr std::uint32_t keyReadWrite = 0x2001F; // KEY_READ | KEY_WRITE
    static constexpr std::uint32_t stringType = 1;          // REG_SZ
    static constexpr std::uint32_t expandStringType = 2;    // REG_EXPAND_SZ
    static constexpr std::uint32_t linkType = 6;            // REG_LINK

    virtual ~WindowsRegistry() = default;
    // Each opening call returns a key that must be closed; each failure throws RegistryError.
    virtual Key openCurrentUser(std::uint32_t access) = 0;
    virtual Key openKey(Key parent, const std::wstring& path, std::uint32_t access) = 0;
    virtual Key createKey(Key parent, const std::wstring& path, std::uint32_t access) = 0;
    // None when the value does not exist.
    virtual std::optional<RegistryValue> queryValue(Key key, const std::wstring& name) = 0;
    virtual void setString(Key key, const std::wstring& name, const std::wstring& data) = 0;
    virtual void deleteValue(Key key, const std::wstring& name) = 0;
    virtual void closeKey(Key key) = 0;
};

} // namespace corvana
