#pragma once

#include "windows_registry.h"

namespace corvana {

// The registry of the signed-in user through the Win32 API.
class Win32Registry final : public WindowsRegistry {
public:
    Key openCurrentUser(std::uint32_t access) override;
    Key openKey(Key parent, const std::wstring& path, std::uint32_t access) override;
    Key createKey(Key parent, const std::wstring& path, std::uint32_t access) override;
    std::optional<RegistryValue> queryValue(Key key, const std::wstring& name) override;
    void setString(Key key, const std::wstring& name, const std::wstring& data) override;
    void deleteValue(Key key, const std::wstring& name) override;
    void closeKey(Key key) override;
};

} // namespace corvana
