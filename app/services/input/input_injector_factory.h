#pragma once

#include <memory>

namespace corvana {

class InputInjector;
class MethodChannel;

enum class HostOperatingSystem { windows, linux_, macos, other };

HostOperatingSystem currentOperatingSystem();

// The injector for `system`: Windows → WindowsInputInjector, Linux → LinuxInputInjector,
// macOS → MacOsInputInjector over `macBridge`, anything else → UnsupportedInputInjector.
std::shared_ptr<InputInjector> createInputInjector(HostOperatingSystem system = currentOperatingSystem(),
                                                   std::shared_ptr<MethodChannel> macBridge = nullptr);

} // namespace corvana
