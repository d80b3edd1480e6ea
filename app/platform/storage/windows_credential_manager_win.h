#pragma once

// The Windows Credential Manager calls behind the credential store, without Qt, so the file
// compiles (and is tested) with any Windows toolchain.
#include <optional>
#include <string>
#include <string_view>

namespace corvana::win32 {

// Generic credentials of the signed-in user, kept on this machine. Each call throws
// std::runtime_error (with the Windows error code) when the system refuses it.

// The secret's bytes, or none when no credential has this target name.
std::optional<std::string> readGenericCredential(const std::wstring& target);
// Creates the credential or replaces its secret.
void writeGenericCredential(const std::wstring& target, std::string_view secret);
// Deleting a credential that does not exist succeeds.
void deleteGenericCredential(const std::wstring& target);

} // namespace corvana::win32
