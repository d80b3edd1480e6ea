#include "services/input/input_injector_factory.h"

#include "services/input/linux_input_injector.h"
#include "services/input/macos_input_injector.h"
#include "services/input/method_channel.h"
#include "services/input/unsupported_input_injector.h"
#include "services/input/win32_input_api.h"
#include "services/input/windows_input_injector.h"

#include <QtGlobal>

#include <stdexcept>

namespace corvana {

namespace {

// Without the native bridge every call fails, which the macOS injector reports as unavailable.
class MissingBridge final : public MethodChannel {
public:
    QString name() const override { return MacOsInputInjector::channelName; }
    QCoro::Task<nlohmann::ordered_json> invokeMethod(QString, nlohmann::ordered_json) override {
        throw std::runtime_error("the macOS input bridge is not registered");
        co_return nlohmann::ordered_json();
    }
};

} // namespace

HostOperatingSystem currentOperatingSystem() {
#if defined(Q_OS_WIN)
    return HostOperatingSystem::windows;
#elif defined(Q_OS_MACOS)
    return HostOperatingSystem::macos;
#elif defined(Q_OS_LINUX)
    return HostOperatingSystem::linux_;
#else
    return HostOperatingSystem::other;
#endif
}

std::shared_ptr<InputInjector> createInputInjector(HostOperatingSystem system,
                                                   std::shared_ptr<MethodChannel> macBridge) {
    switch (system) {
    case HostOperatingSystem::windows:
#if defined(Q_OS_WIN)
        return std::make_shared<WindowsInputInjector>(createWin32DisplayApi(), &sendWin32Input);
#else
        break; // the Win32 calls exist only in Windows builds
#endif
    case HostOperatingSystem::linux_:
        return std::make_shared<LinuxInputInjector>();
    case HostOperatingSystem::macos:
        return std::make_shared<MacOsInputInjector>(macBridge ? std::move(macBridge)
                                                              : std::make_shared<MissingBridge>());
    case HostOperatingSystem::other:
        break;
    }
    return std::make_shared<UnsupportedInputInjector>();
}

} // namespace corvana
