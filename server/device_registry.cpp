#include "device_registry.h"

#include "models/bounded_json.h"
#include "models/device_id.h"
#include "models/signaling_protocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace corvana::signal {

namespace {

constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kPrivateDirectory =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
// last_used is written at most this often per ID: registrations stay reads.
constexpr qint64 kTouchIntervalSeconds = 24 * 3600;
// How long a write waits for another process holding the database (an operator's sqlite3 shell)
// before the registration that needed it is refused. The event loop waits meanwhile: keep short.
constexpr int kBusyTimeoutMs = 200;
const QString kMovedAsideSuffix = QStringLiteral(".migrated");

// Creates the missing folders of `path` with mode 0700; folders that exist are left alone.
bool makePrivateDirectories(const QString& path) {
    const QFileInfo info(QDir::cleanPath(path));
    if (info.isDir()) return true;
    const QString parent = info.absolutePath();
    if (parent == info.absoluteFilePath() || !makePrivateDirectories(parent)) return false;
    return QDir().mkdir(info.absoluteFilePath(), kPrivateDirectory) || QFileInfo(info.absoluteFilePath()).isDir();
}

bool isSqliteFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3\0", 16);
}

// One prepared statement; values only ever reach it through bind().
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) m_statement = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        if (m_statement) sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, qint64 value) {
        if (m_statement) sqlite3_bind_int64(m_statement, index, value);
        return *this;
    }
    int step() { return m_statement ? sqlite3_step(m_statement) : SQLITE_ERROR; }
    bool isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    qint64 integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    QString text(int column) const {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace

DeviceRegistry::~DeviceRegistry() {
    // Closing the last connection checkpoints the write-ahead log into the database file.
    if (m_db) sqlite3_close_v2(m_db);
}

bool DeviceRegistry::exec(const char* sql) const { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::optional<QString> DeviceRegistry::open(const QString& filePath, qint64 nowSeconds) {
    if (!makePrivateDirectories(QFileInfo(filePath).absolutePath())) {
        return QStringLiteral("cannot create the directory of %1").arg(filePath);
    }
    // The JSON-lines file of an earlier version: the data file itself, or "X.jsonl" beside a new
    // "X.sqlite" (the old and new default names).
    QStringList legacyCandidates{filePath};
    if (filePath.endsWith(QLatin1String(".sqlite"))) legacyCandidates << filePath.chopped(7) + QStringLiteral(".jsonl");
    for (const QString& legacy : std::as_const(legacyCandidates)) {
        const QFileInfo info(legacy);
        if (!info.isFile() || (legacy == filePath && info.size() == 0) || isSqliteFile(legacy)) continue;
        if (legacy != filePath && QFileInfo::exists(filePath)) continue;
        const QString aside = legacy + kMovedAsideSuffix;
        if (QFileInfo::exists(aside)) {
            return QStringLiteral("cannot move %1 aside to import it: %2 exists").arg(legacy, aside);
        }
        if (!QFile::rename(legacy, aside)) return QStringLiteral("cannot move %1 aside to import it").arg(legacy);
    }

    // Created owner-only from the start, so no other local user ever gets a moment to open it;
    // SQLite gives its -wal and -shm files the same mode.
    if (!QFileInfo::exists(filePath)) {
        QFile file(filePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile)) {
            return QStringLiteral("cannot create %1: %2").arg(filePath, file.errorString());
        }
    }
    // A file left by an older version may be readable by others.
    QFile::setPermissions(filePath, kPrivateFile);
    if (sqlite3_open_v2(QFile::encodeName(filePath).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const QString error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return QStringLiteral("cannot open %1: %2").arg(filePath, error);
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    {
        Statement wal(m_db, "PRAGMA journal_mode=WAL");
        if (wal.step() != SQLITE_ROW || wal.text(0) != u"wal") {
            return QStringLiteral("%1 is not a usable SQLite database: %2")
                .arg(filePath, QString::fromUtf8(sqlite3_errmsg(m_db)));
        }
    }
    // A binding is committed to disk before its registration is answered.
    if (!exec("PRAGMA synchronous=FULL") ||
        !exec("CREATE TABLE IF NOT EXISTS device_ids ("
              " id TEXT PRIMARY KEY NOT NULL,"
              " key_hash TEXT,"
              " last_used INTEGER NOT NULL) WITHOUT ROWID") ||
        !exec("CREATE INDEX IF NOT EXISTS device_ids_last_used ON device_ids(last_used)") ||
        !exec("CREATE TABLE IF NOT EXISTS imported_files (name TEXT PRIMARY KEY NOT NULL) WITHOUT ROWID")) {
        return QStringLiteral("cannot set up %1: %2").arg(filePath, QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    // Import what was moved aside, now or on an earlier start that ended before the import did.
    for (const QString& legacy : std::as_const(legacyCandidates)) {
        const QString aside = legacy + kMovedAsideSuffix;
        if (!QFileInfo::exists(aside)) continue;
        if (auto error = migrate(aside, nowSeconds)) return error;
    }
    return std::nullopt;
}

std::optional<QString> DeviceRegistry::migrate(const QString& legacyPath, qint64 nowSeconds) {
    const QString name = QFileInfo(legacyPath).fileName();
    {
        Statement done(m_db, "SELECT 1 FROM imported_files WHERE name = ?1");
        done.bind(1, name);
        const int state = done.step();
        if (state == SQLITE_ROW) return std::nullopt;
        if (state != SQLITE_DONE) return QStringLiteral("cannot read the database: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    QFile file(legacyPath);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read %1: %2").arg(legacyPath, file.errorString());
    if (!exec("BEGIN IMMEDIATE")) return QStringLiteral("cannot write the database: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db)));
    bool written = true;
    while (written && !file.atEnd()) {
        const QByteArray line = file.readLine();
        const nlohmann::json entry = BoundedJson::parse(line.trimmed().toStdString()).value_or(nlohmann::json());
        const auto id = SignalingProtocol::textMember(entry, "id");
        const auto hash = SignalingProtocol::textMember(entry, "keyHash");
        if (!id || !hash || !DeviceId::matchesPattern(*id) || !SignalingProtocol::isValidDeviceKey(*hash)) {
            if (!line.trimmed().isEmpty()) ++m_skipped;
            continue;
        }
        // The first binding of an ID wins: IDs are never handed to a second key. Imported
        // bindings count as used now, so an upgrade never expires them at once.
        Statement insert(m_db, "INSERT OR IGNORE INTO device_ids (id, key_hash, last_used) VALUES (?1, ?2, ?3)");
        written = insert.bind(1, *id).bind(2, *hash).bind(3, nowSeconds).step() == SQLITE_DONE;
    }
    Statement mark(m_db, "INSERT INTO imported_files (name) VALUES (?1)");
    written = written && mark.bind(1, name).step() == SQLITE_DONE;
    if (!written || !exec("COMMIT")) {
        const QString error = QString::fromUtf8(sqlite3_errmsg(m_db));
        exec("ROLLBACK");
        return QStringLiteral("cannot import %1: %2").arg(legacyPath, error);
    }
    return std::nullopt;
}

std::optional<DeviceRegistry::Entry> DeviceRegistry::find(const QString& id) const {
    Statement select(m_db, "SELECT key_hash FROM device_ids WHERE id = ?1");
    select.bind(1, id);
    switch (select.step()) {
    case SQLITE_ROW:
        return Entry{true, select.isNull(0) ? std::nullopt : std::optional(select.text(0))};
    case SQLITE_DONE:
        return Entry{};
    default:
        return std::nullopt;
    }
}

bool DeviceRegistry::recordIssued(const QString& id, qint64 nowSeconds) {
    Statement insert(m_db, "INSERT OR IGNORE INTO device_ids (id, key_hash, last_used) VALUES (?1, NULL, ?2)");
    return insert.bind(1, id).bind(2, nowSeconds).step() == SQLITE_DONE;
}

bool DeviceRegistry::bind(const QString& id, const QString& keyHash, qint64 nowSeconds) {
    // An ID already bound keeps its key whatever happens.
    Statement upsert(m_db,
                     "INSERT INTO device_ids (id, key_hash, last_used) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT (id) DO UPDATE SET key_hash = excluded.key_hash, last_used = excluded.last_used "
                     "WHERE device_ids.key_hash IS NULL");
    return upsert.bind(1, id).bind(2, keyHash).bind(3, nowSeconds).step() == SQLITE_DONE && sqlite3_changes(m_db) == 1;
}

void DeviceRegistry::touch(const QString& id, qint64 nowSeconds) {
    Statement update(m_db, "UPDATE device_ids SET last_used = ?1 WHERE id = ?2 AND last_used < ?3");
    update.bind(1, nowSeconds).bind(2, id).bind(3, nowSeconds - kTouchIntervalSeconds).step();
}

int DeviceRegistry::expire(qint64 nowSeconds, qint64 maxAgeSeconds) {
    Statement remove(m_db, "DELETE FROM device_ids WHERE last_used < ?1");
    if (remove.bind(1, nowSeconds - maxAgeSeconds).step() != SQLITE_DONE) return 0;
    return sqlite3_changes(m_db);
}

qsizetype DeviceRegistry::boundCount() const {
    Statement count(m_db, "SELECT count(*) FROM device_ids WHERE key_hash IS NOT NULL");
    return count.step() == SQLITE_ROW ? qsizetype(count.integer(0)) : 0;
}

} // namespace corvana::signal
