#pragma once

#include <QFile>
#include <QHash>
#include <QString>

#include <optional>

namespace corvana::signal {

// Which device key owns which issued ID, kept across restarts. Only a hash of each key is
// stored. The file is append-only, one JSON object per line ({"id":…,"keyHash":…}), so a
// binding costs one short write however many devices exist; a torn last line (crash mid-write)
// is skipped on load and never stops the server.
class DeviceRegistry {
public:
    // Loads the file (creating it mode 0600, and any missing folder of it mode 0700) and keeps it
    // open for appending.
    // Returns an error text when that is impossible.
    std::optional<QString> open(const QString& filePath);

    std::optional<QString> keyHashFor(const QString& id) const;
    bool isBound(const QString& id) const { return m_bindings.contains(id); }
    qsizetype size() const { return m_bindings.size(); }
    qsizetype skippedLines() const { return m_skipped; }

    // Records that `id` belongs to the key with `keyHash`. False when it could not be written;
    // the binding then holds for this run only.
    bool bind(const QString& id, const QString& keyHash);

private:
    QHash<QString, QString> m_bindings;
    QFile m_file;
    qsizetype m_skipped = 0;
};

} // namespace corvana::signal
