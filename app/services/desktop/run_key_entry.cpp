#include "run_key_entry.h"

namespace corvana {

namespace {

// Closes a key when the scope ends, also when a registry call in it threw.
class OpenKey {
public:
    OpenKey(WindowsRegistry& registry, WindowsRegistry::Key key) : m_registry(registry), m_key(key) {}
    ~OpenKey() { m_registry.closeKey(m_key); }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    WindowsRegistry::Key get() const { return m_key; }

private:
    WindowsRegistry& m_registry;
    WindowsRegistry::Key m_key;
};

bool isText(const RegistryValue& value) {
    return value.type == WindowsRegistry::stringType || value.type == WindowsRegistry::expandStringType ||
           value.type == WindowsRegistry::linkType;
}

} // namespace

bool RunKeyEntry::readEnabled() {
    OpenKey user(m_registry, m_registry.openCurrentUser(WindowsRegistry::keyRead));
    OpenKey run(m_registry, m_registry.openKey(user.get(), runKeyPath, WindowsRegistry::keyRead));
    const auto value = m_registry.queryValue(run.get(), valueName);
    return value && isText(*value) && !value->text.empty();
}

void RunKeyEntry::writeEnabled(bool enabled) {
    OpenKey user(m_registry, m_registry.openCurrentUser(WindowsRegistry::keyReadWrite));
    OpenKey run(m_registry, m_registry.createKey(user.get(), runKeyPath, WindowsRegistry::keyReadWrite));
    if (enabled) {
        m_registry.setString(run.get(), valueName, L"\"" + m_executablePath + L"\"");
        return;
    }
    const auto value = m_registry.queryValue(run.get(), valueName);
    if (value && isText(*value)) m_registry.deleteValue(run.get(), valueName);
}

} // namespace corvana
