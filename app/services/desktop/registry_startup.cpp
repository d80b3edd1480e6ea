#include "registry_startup.h"

namespace corvana {

QCoro::Task<bool> RegistryStartup::isEnabled() { co_return readEnabled(); }

QCoro::Task<> RegistryStartup::setEnabled(bool enabled) {
    writeEnabled(enabled);
    co_return;
}

} // namespace corvana
