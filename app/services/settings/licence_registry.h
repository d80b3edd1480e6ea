#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace corvana {

// Licences of bundled third-party material, shown by the licence page. Texts are loaded only
// when the page first asks for them.
class LicenceRegistry {
public:
    struct Entry {
        QStringList packages;
        std::function<QString()> loadText;
    };

    void add(QStringList packages, std::function<QString()> loadText);
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

} // namespace corvana
