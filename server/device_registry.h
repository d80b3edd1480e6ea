#pragma once

#include <QString>

#include <optional>

struct sqlite3;

namespace corvana::signal {

// The IDs this server issued and which device key owns which, kept across restarts in an SQLite
// database (WAL mode, so a crash never loses a committed binding and `sqlite3` can inspect it
// while the server runs). Only a hash of each key is stored. Every value reaches SQL as a bound
// parameter.
//
// Table device_ids: id (nine digits), key_hash (64 hex, or NULL for an ID issued to a client
// without a key, which the first key presenting it may bind), last_used (Unix seconds).
//
// A JSON-lines file of an earlier version ({"id":…,"keyHash":…} a line) is imported on first
// start and kept beside the database with ".migrated" appended to its name.
class DeviceRegistry {
public:
    DeviceRegistry() = default;
    DeviceRegistry(const DeviceRegistry&) = delete;
    DeviceRegistry& operator=(const DeviceRegistry&) = delete;
    ~DeviceRegistry();

    // Opens (creating it mode 0600, and any missing folder of it mode 0700) or migrates the
    // database at `filePath`. Returns an error text when that is impossible.
    std::optional<QString> open(const QString& filePath, qint64 nowSeconds);

    struct Entry {
        bool issued = false;             // this server handed the ID out
        std::optional<QString> keyHash;  // the key it is bound to, if any
    };
    // None when the database could not be read.
    std::optional<Entry> find(const QString& id) const;

    // Records an ID issued to a client without a key. False when it could not be written.
    bool recordIssued(const QString& id, qint64 nowSeconds);
    // Binds `id` to the key with `keyHash`. False when it could not be written.
    bool bind(const QString& id, const QString& keyHash, qint64 nowSeconds);
    // Notes that `id` was used, at most once a day per ID.
    void touch(const QString& id, qint64 nowSeconds);
    // Forgets IDs unused for `maxAgeSeconds`; how many were forgotten.
    int expire(qint64 nowSeconds, qint64 maxAgeSeconds);

    // Bindings held (IDs with a key).
    qsizetype boundCount() const;
    // Lines of an imported JSON-lines file that held no valid binding.
    qsizetype skippedLines() const { return m_skipped; }

private:
    bool exec(const char* sql) const;
    std::optional<QString> migrate(const QString& legacyPath, qint64 nowSeconds);

    sqlite3* m_db = nullptr;
    qsizetype m_skipped = 0;
};

} // namespace corvana::signal
