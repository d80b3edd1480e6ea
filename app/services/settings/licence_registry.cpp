#include "services/settings/licence_registry.h"

namespace corvana {

void LicenceRegistry::add(QStringList packages, std::function<QString()> loadText) {
    m_entries.push_back({std::move(packages), std::move(loadText)});
}

} // namespace corvana
