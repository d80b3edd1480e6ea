// The real corvana-signal's device-ID database: importing the JSON-lines file of earlier
// versions, which IDs a key may bind, how fast, for how long, and what happens when a binding
// cannot be saved. The test opens the database with SQLite itself, as an operator would.
#include "models/signaling_protocol.h"
#include "signal_server_launcher.h"
#include "signal_test_peer.h"
#include "task_runner.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using corvana::testing::SignalServerLauncher;
using corvana::testing::SignalTestPeer;
namespace Protocol = corvana::SignalingProtocol;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const QString kKeyA = QString(64, u'a');
const QString kKeyB = QString(64, u'b');
const QString kKeyC = QString(64, u'c');
const QString kKeyD = QString(64, u'd');

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The error code a register gets, or "registered".
std::string registerOutcome(const QString& url, const std::optional<QString>& id, const std::optional<QString>& key,
                            QString* assigned = nullptr) {
    SignalTestPeer peer;
    if (!peer.open(url)) return "no connection";
    peer.send(Protocol::registerMessage(id, key));
    if (!corvana::testing::waitUntil([&] { return !peer.received().empty(); }, 5s)) return "no answer";
    const json reply = peer.received().front();
    if (reply.value("type", std::string()) == "registered") {
        if (assigned) *assigned = QString::fromStdString(reply.value("id", std::string()));
        return "registered";
    }
    return reply.value("code", std::string());
}

// Registers until the outcome is `expected` (an earlier connection may still hold the ID until
// the server has seen it close); the last outcome.
std::string eventually(const std::string& expected, const QString& url, const std::optional<QString>& id,
                       const std::optional<QString>& key) {
    std::string outcome;
    for (int attempt = 0; attempt < 100 && outcome != expected; ++attempt) outcome = registerOutcome(url, id, key);
    return outcome;
}

// A connection of our own to the server's database.
class Database {
public:
    explicit Database(const QString& path) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~Database() { sqlite3_close(m_db); }
    bool isOpen() const { return m_db; }
    bool exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // One text column of the first row, bound to one text parameter.
    std::optional<QString> text(const char* sql, const QString& parameter) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) return std::nullopt;
        const QByteArray utf8 = parameter.toUtf8();
        sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        std::optional<QString> value;
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
        return value;
    }
    bool setLastUsed(const QString& id, qint64 seconds) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, "UPDATE device_ids SET last_used = ?1 WHERE id = ?2", -1, &statement, nullptr) !=
            SQLITE_OK) {
            return false;
        }
        const QByteArray utf8 = id.toUtf8();
        sqlite3_bind_int64(statement, 1, seconds);
        sqlite3_bind_text(statement, 2, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        const bool done = sqlite3_step(statement) == SQLITE_DONE && sqlite3_changes(m_db) == 1;
        sqlite3_finalize(statement);
        return done;
    }

private:
    sqlite3* m_db = nullptr;
};

} // namespace

class TestSignalServerDeviceIds : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The bindings of an earlier version's file survive the move to the database; the file is
    // kept aside untouched and imported once.
    void importsTheJsonLinesFileOfEarlierVersions_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("the data file itself") << true;
        QTest::newRow("beside the new database") << false;
    }
    void importsTheJsonLinesFileOfEarlierVersions() {
        QFETCH(bool, inPlace);
        QTemporaryDir dir;
        const QString inPlaceFile = dir.filePath(QStringLiteral("ids.jsonl"));
        SignalServerLauncher server(inPlace ? QStringList{QStringLiteral("--data-file"), inPlaceFile} : QStringList{});
        const QString database = inPlace ? inPlaceFile : server.dataFile();
        const QString legacy = inPlace ? inPlaceFile : server.dataFile().chopped(7) + QStringLiteral(".jsonl");
        const auto line = [](const char* id, const QString& key) {
            return QByteArray::fromStdString(
                       json{{"id", id}, {"keyHash", Protocol::deviceKeyHash(key).toStdString()}}.dump()) +
                   '\n';
        };
        const QByteArray old = line("234567891", kKeyA) + "not json at all\n" + line("345678912", kKeyB) +
                               line("234567891", kKeyB) + "{\"id\":\"4567";
        QVERIFY(writeFile(legacy, old));

        QVERIFY2(server.start(), qPrintable(server.output()));
        QCOMPARE(readAll(legacy + QStringLiteral(".migrated")), old);
        QVERIFY(readAll(database).startsWith(QByteArray("SQLite format 3\0", 16)));
        QCOMPARE(QFile(database).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        // The first binding of an ID wins; torn and foreign lines are skipped.
        QCOMPARE(registerOutcome(server.url(), QStringLiteral("234567891"), kKeyB), "INVALID_ID");
        QCOMPARE(registerOutcome(server.url(), QStringLiteral("234567891"), kKeyA), "registered");
        QCOMPARE(registerOutcome(server.url(), QStringLiteral("345678912"), kKeyA), "INVALID_ID");
        QCOMPARE(registerOutcome(server.url(), QStringLiteral("345678912"), kKeyB), "registered");

        // A restart reads the database; the kept file is not imported again.
        QCOMPARE(server.stop(), 0);
        {
            Database db(database);
            QVERIFY(db.isOpen());
            QVERIFY(db.exec("DELETE FROM device_ids WHERE id = '345678912'"));
        }
        QVERIFY(server.start());
        QCOMPARE(registerOutcome(server.url(), QStringLiteral("234567891"), kKeyA), "registered");
        QCOMPARE(registerOutcome(server.url(), QStringLiteral("345678912"), kKeyB), "INVALID_ID");
        QCOMPARE(readAll(legacy + QStringLiteral(".migrated")), old);
    }

    // A key binds only an ID this server handed out, and once bound it stays with that key.
    // The database holds a hash of the key, never the key.
    void keysBindOnlyIdsThisServerIssued() {
        SignalServerLauncher server;
        QVERIFY(server.start());
        QCOMPARE(registerOutcome(server.url(), QStringLiteral("234567891"), kKeyA), "INVALID_ID");
        QString issued;
        QCOMPARE(registerOutcome(server.url(), std::nullopt, std::nullopt, &issued), "registered");
        QCOMPARE(eventually("registered", server.url(), issued, kKeyA), "registered");
        // After a restart no connection holds the ID: only the binding speaks.
        QCOMPARE(server.stop(), 0);
        QVERIFY(server.start());
        QCOMPARE(registerOutcome(server.url(), issued, kKeyB), "INVALID_ID");
        QCOMPARE(registerOutcome(server.url(), issued, std::nullopt), "INVALID_ID");
        // Without a key, any free ID that nobody bound may still be used, as before.
        QCOMPARE(registerOutcome(server.url(), QStringLiteral("234567891"), std::nullopt), "registered");

        Database db(server.dataFile());
        QVERIFY(db.isOpen());
        QCOMPARE(db.text("SELECT key_hash FROM device_ids WHERE id = ?1", issued), Protocol::deviceKeyHash(kKeyA));
        QVERIFY(!readAll(server.dataFile()).contains(kKeyA.toLatin1()));
        // The write-ahead log holds the newest rows: as private as the database.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QFileInfo file(server.dataFile() + QLatin1String(suffix));
            QVERIFY2(file.exists(), suffix);
            QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                           QFileDevice::WriteOther),
                     QFileDevice::Permissions());
        }
    }

    // New bindings cost a row each on disk: one address gets a limited number an hour. Devices
    // already bound, and clients without a key, are not held up.
    void newBindingsPerAddressAreLimited() {
        SignalServerLauncher server({QStringLiteral("--bindings-per-hour"), QStringLiteral("3")});
        QVERIFY(server.start());
        QString first;
        QCOMPARE(registerOutcome(server.url(), std::nullopt, kKeyA, &first), "registered");
        QCOMPARE(registerOutcome(server.url(), std::nullopt, kKeyB), "registered");
        QCOMPARE(registerOutcome(server.url(), std::nullopt, kKeyC), "registered");
        QCOMPARE(registerOutcome(server.url(), std::nullopt, kKeyD), "RATE_LIMITED");
        QCOMPARE(registerOutcome(server.url(), std::nullopt, std::nullopt), "registered");
        QCOMPARE(registerOutcome(server.url(), first, kKeyA), "registered"); // no new binding needed
    }

    // A binding nobody used for longer than the expiry is forgotten at start-up.
    void unusedBindingsExpire() {
        SignalServerLauncher server({QStringLiteral("--binding-expiry-days"), QStringLiteral("2")});
        QVERIFY(server.start());
        QString stale, fresh;
        QCOMPARE(registerOutcome(server.url(), std::nullopt, kKeyA, &stale), "registered");
        QCOMPARE(registerOutcome(server.url(), std::nullopt, kKeyB, &fresh), "registered");
        QCOMPARE(server.stop(), 0);
        {
            Database db(server.dataFile());
            QVERIFY(db.isOpen());
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            QVERIFY(db.setLastUsed(stale, now - 3 * 24 * 3600));
            QVERIFY(db.setLastUsed(fresh, now - 1 * 24 * 3600));
        }
        QVERIFY(server.start());
        QCOMPARE(registerOutcome(server.url(), stale, kKeyA), "INVALID_ID"); // no longer this server's
        QCOMPARE(registerOutcome(server.url(), fresh, kKeyB), "registered");
    }

    // A binding the server cannot save refuses the registration instead of holding it in memory
    // only; once the database is writable again the same request succeeds.
    void bindingThatCannotBeSavedRefusesTheRegistration() {
        SignalServerLauncher server;
        QVERIFY(server.start());
        Database db(server.dataFile());
        QVERIFY(db.isOpen());
        QVERIFY(db.exec("BEGIN EXCLUSIVE"));
        QCOMPARE(registerOutcome(server.url(), std::nullopt, kKeyA), "STORAGE_FAILED");
        // A client without a key needs no row to be served.
        QCOMPARE(registerOutcome(server.url(), std::nullopt, std::nullopt), "registered");
        QVERIFY(db.exec("ROLLBACK"));
        QString id;
        QCOMPARE(registerOutcome(server.url(), std::nullopt, kKeyA, &id), "registered");
        QCOMPARE(db.text("SELECT key_hash FROM device_ids WHERE id = ?1", id), Protocol::deviceKeyHash(kKeyA));
        QVERIFY(server.output().contains(QStringLiteral("could not be read or written")));
    }
};

QTEST_GUILESS_MAIN(TestSignalServerDeviceIds)
#include "tst_signal_server_device_ids.moc"
