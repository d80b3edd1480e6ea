/*
 * Checks saved-device records from their JSON form up through storage and file exchange. Rows of
 * JSON text go through SavedDevice parsing first; the repository tests then save, list, watch,
 * import and export such devices, and the last test moves text through a scripted file dialog.
 * Tests that need stored records build a temporary profile, open a database in it and put a
 * repository on top, in that order, so no records pass from one test to the next. Failures are
 * compared as text through one helper, and the size of the data file shows whether a refused or
 * pointless call wrote anything.
 */
#include "models/format_error.h"
#include "models/saved_device.h"
#include "platform/async/user_error.h"
#include "records_box_file.h"
#include "services/records/address_book_files.h"
#include "services/records/address_book_repository.h"
#include "services/records/local_database.h"
#include "task_runner.h"
#include "temp_profile.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

using corvana::AddressBookRepository;
using corvana::LocalDatabase;
using corvana::SavedDevice;
using corvana::UtcInstant;
using corvana::testing::runTask;
using Json = nlohmann::ordered_json;

namespace {

// 64 lower-case hex letters, the shape of a server key. Being all letters, it changes completely
// under toUpper(), which the upper-case row relies on.
const QString scopeA = QString(64, QLatin1Char('a'));
// 16 characters repeated 4 times give the same length of 64. It sorts before scopeA and shares no
// prefix with it.
const QString scopeB = QStringLiteral("0123456789abcdef").repeated(4);

// Turns the outcome of a call into text that QCOMPARE can show. An empty result means nothing was
// thrown. The two project errors give their bare message, while another std::exception gets the
// prefix "other: ", so a parser or system failure can't pass for an expected message.
QString errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const corvana::FormatError& e) {
        return e.message();
    } catch (const corvana::UserError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    return {};
}

// Takes the alias before the scope, the reverse of the SavedDevice constructor, so that the scope
// can default to scopeA. Notes, group, favourite and date stay at the constructor's defaults.
SavedDevice device(const QString& peerId, const QString& alias, const QString& scope = scopeA) {
    return SavedDevice(peerId, scope, alias);
}

// Keeps the order of the input, so a comparison checks the sorting of a list as well as its
// members.
QStringList peerIds(const std::vector<SavedDevice>& devices) {
    QStringList ids;
    for (const auto& d : devices) ids << d.peerId();
    return ids;
}

// Stands in for the system dialogs: both methods finish without suspending, return the scripted
// answer and record what they were asked for. Each call overwrites the record of the one before.
class ScriptedDialogs final : public corvana::FileDialogs {
public:
    // Starts empty, which plays a user who cancels. A test sets a path to play a choice, and the
    // path stays in force for later calls until it is reset.
    std::optional<QString> answer;
    QString suggested;
    std::vector<corvana::FileTypeGroup> types;
    QCoro::Task<std::optional<QString>> saveLocation(QString name, std::vector<corvana::FileTypeGroup> accepted) override {
        suggested = name;
        types = accepted;
        co_return std::optional<QString>(answer); // a copy: returning the member would move it out
    }
    QCoro::Task<std::optional<QString>> openFile(std::vector<corvana::FileTypeGroup> accepted) override {
        types = accepted;
        co_return std::optional<QString>(answer); // a copy: returning the member would move it out
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data isn't a test itself
// but fills the table for the slot with the same stem, which then runs once per row.
class TestAddressBook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An empty error column marks a row that must be accepted; only then are the peer ID and alias
    // columns compared.
    void readingRules_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("peerId");
        QTest::addColumn<QString>("alias");
        // Holds the two fields most rows share. Rows that vary the version or the key can't use it
        // and spell out the whole object below.
        const QString base = QStringLiteral(R"("schemaVersion":1,"serverKey":"%1")").arg(scopeA);
        auto row = [&](const char* name, const QString& fields, const QString& error, const QString& peer = {},
                       const QString& alias = {}) {
            QTest::newRow(name) << (QLatin1Char('{') + base + QLatin1Char(',') + fields + QLatin1Char('}')) << error
                                << peer << alias;
        };
        const QString invalid = QStringLiteral("Invalid saved device");
        row("minimal", R"("peerId":"123456789","alias":"Office")", {}, "123456789", "Office");
        // Grouping spaces are dropped while reading, so "123 456 789" is stored as "123456789".
        row("grouped peer ID", R"("peerId":"123 456 789","alias":"Office")", {}, "123456789", "Office");
        row("first digit 0", R"("peerId":"023456789","alias":"Office")", invalid);
        row("eight digits", R"("peerId":"12345678","alias":"Office")", invalid);
        row("letters in ID", R"("peerId":"12345678a","alias":"Office")", invalid);
        // The right digits as a JSON number are still refused: the type counts, and no conversion
        // to text takes place.
        row("numeric ID", R"("peerId":123456789,"alias":"Office")", invalid);
        // Null is not the same as absent. The minimal row leaves out favorite, notes and group and
        // is accepted, while an explicit null in any of the three is refused.
        row("favourite null", R"("peerId":"123456789","alias":"Office","favorite":null)", invalid);
        row("notes null", R"("peerId":"123456789","alias":"Office","notes":null)", invalid);
        row("group null", R"("peerId":"123456789","alias":"Office","group":null)", invalid);
        row("alias trimmed", R"("peerId":"123456789","alias":"  Office  ")", {}, "123456789", "Office");
        row("alias blank", R"("peerId":"123456789","alias":"   ")", invalid);
        // 80 characters is the longest alias accepted here.
        row("alias 80", QStringLiteral(R"("peerId":"123456789","alias":"%1")").arg(QString(80, QLatin1Char('x'))), {},
            "123456789", QString(80, QLatin1Char('x')));
        // 78 characters plus two spaces make 80 before trimming, so this passes and comes back as
        // 78.
        row("alias 78 plus spaces", QStringLiteral(R"("peerId":"123456789","alias":" %1 ")").arg(QString(78, QLatin1Char('x'))),
            {}, "123456789", QString(78, QLatin1Char('x')));
        // 80 characters plus two spaces make 82. Trimming would bring that down to 80, yet the row
        // is refused, so the length limit applies to the text as given and not to the trimmed
        // alias.
        row("alias 80 plus spaces", QStringLiteral(R"("peerId":"123456789","alias":" %1 ")").arg(QString(80, QLatin1Char('x'))),
            invalid);
        row("notes 2001", QStringLiteral(R"("peerId":"123456789","alias":"a","notes":"%1")").arg(QString(2001, QLatin1Char('n'))),
            invalid);
        row("group 81", QStringLiteral(R"("peerId":"123456789","alias":"a","group":"%1")").arg(QString(81, QLatin1Char('g'))),
            invalid);
        row("unknown keys ignored", R"("peerId":"123456789","alias":"a","color":"red")", {}, "123456789", "a");
        // A bad date has its own message, so it can be told apart from the other refusals. Text
        // that isn't a date and a value of the wrong type give the same one.
        row("lastConnected text", R"("peerId":"123456789","alias":"a","lastConnected":"yesterday")",
            QStringLiteral("Invalid date format"));
        row("lastConnected number", R"("peerId":"123456789","alias":"a","lastConnected":5)",
            QStringLiteral("Invalid date format"));
        QTest::newRow("version 2") << QStringLiteral(R"({"schemaVersion":2,"serverKey":"%1","peerId":"123456789","alias":"a"})").arg(scopeA)
                                   << invalid << QString() << QString();
        // Version 1.0 is a floating-point number in JSON but equals 1, so the comparison must be
        // by value and not by integer type.
        QTest::newRow("version 1.0") << QStringLiteral(R"({"schemaVersion":1.0,"serverKey":"%1","peerId":"123456789","alias":"a"})").arg(scopeA)
                                     << QString() << QStringLiteral("123456789") << QStringLiteral("a");
        // The key is matched as it stands, without folding case.
        QTest::newRow("upper-case key") << QStringLiteral(R"({"schemaVersion":1,"serverKey":"%1","peerId":"123456789","alias":"a"})").arg(scopeA.toUpper())
                                        << invalid << QString() << QString();
        // In a raw string \n stays as two characters, and the JSON parser turns it into a real
        // line feed, giving a key of 65 characters. A pattern ending in $ would let this through,
        // because $ also matches just before a final line feed.
        QTest::newRow("key with a line feed") << QStringLiteral(R"({"schemaVersion":1,"serverKey":"%1\n","peerId":"123456789","alias":"a"})").arg(scopeA)
                                              << invalid << QString() << QString();
        // The same trap for dates: the text before the line feed is a valid instant, so only a
        // match on the whole string refuses it.
        row("lastConnected with a line feed", R"("peerId":"123456789","alias":"a","lastConnected":"2024-05-01T09:30:00.000Z\n")",
            QStringLiteral("Invalid date format"));
    }
    void readingRules() {
        QFETCH(QString, json);
        QFETCH(QString, error);
        QFETCH(QString, peerId);
        QFETCH(QString, alias);
        // Parsed outside errorOf, so a typing mistake in a row shows up as an uncaught exception
        // and not as a wrong message.
        const Json input = Json::parse(json.toStdString());
        if (!error.isEmpty()) {
            QCOMPARE(errorOf([&] { SavedDevice::fromJson(input); }), error);
            return;
        }
        const SavedDevice d = SavedDevice::fromJson(input);
        QCOMPARE(d.peerId(), peerId);
        QCOMPARE(d.alias(), alias);
        // A missing notes field reads as empty text. No accepted row sets favorite either, so the
        // next check pins its default to false.
        if (!input.contains("notes")) QCOMPARE(d.notes(), QString());
        QVERIFY(!d.favorite());
    }

    void jsonFormKeepsKeyOrderAndUtcTimes() {
        // 11:30 at +02:00 is 09:30 UTC, and the output must show that instant with a Z and three
        // fraction digits.
        const SavedDevice d(QStringLiteral("123456789"), scopeA, QStringLiteral("Büro"), QStringLiteral("n"),
                            QStringLiteral("g"), true, UtcInstant::parseIso(QStringLiteral("2024-05-01T11:30:00+02:00")));
        // Compares the dumped text and not the parsed values, because key order is part of the
        // format. It holds only while toJson() builds an ordered_json, which keeps insertion
        // order.
        QCOMPARE(QString::fromStdString(d.toJson().dump()),
                 QStringLiteral(R"({"schemaVersion":1,"peerId":"123456789","serverKey":"%1","alias":"Büro","notes":"n","group":"g","favorite":true,"lastConnected":"2024-05-01T09:30:00.000Z"})")
                     .arg(scopeA));
        // Microseconds must survive: with .123456 the output has six fraction digits, where a
        // whole second has three.
        const SavedDevice micro = d.copyWith(false, UtcInstant::parseIso(QStringLiteral("2024-05-01T09:30:00.123456Z")));
        QCOMPARE(QString::fromStdString(micro.toJson()["lastConnected"].get<std::string>()),
                 QStringLiteral("2024-05-01T09:30:00.123456Z"));
        QVERIFY(!micro.favorite());
        QCOMPARE(SavedDevice::fromJson(micro.toJson()), micro);
        // The empty optional passed as the second argument clears the date, which is then written
        // as null and not left out.
        QVERIFY(d.copyWith(std::nullopt, std::optional<UtcInstant>()).toJson()["lastConnected"].is_null());
    }

    // Covers ordering, replacement, separation by scope, refusal of bad input, and removal.
    void repositoryListsScopesInKeyOrderAndValidatesSaves() {
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path());
        AddressBookRepository repo(*db);
        // The higher ID is saved first, so the order checked below can't come from the order of
        // insertion.
        runTask(repo.save(device("300000000", "C")));
        runTask(repo.save(device("100000000", "A")));
        runTask(repo.save(device("100000000", "A in B", scopeB)));
        // Same scope and peer ID as an earlier save, so it replaces that record. Four saves
        // therefore leave three records: two in scopeA and one in scopeB.
        runTask(repo.save(device("100000000", "A renamed")));
        QCOMPARE(peerIds(repo.list(scopeA)), (QStringList{"100000000", "300000000"}));
        QCOMPARE(repo.list(scopeA).front().alias(), QStringLiteral("A renamed"));
        QCOMPARE(repo.list().size(), std::size_t(3));
        // Taken before the refused saves. An unchanged size afterwards shows that the refusal came
        // before anything reached the file.
        const qint64 size = QFileInfo(LocalDatabase::dataFilePath(profile.path())).size();
        QCOMPARE(errorOf([&] { runTask(repo.save(device("012345678", "bad"))); }), QStringLiteral("Invalid saved device"));
        QCOMPARE(errorOf([&] { runTask(repo.save(device("123456789", QString(81, QLatin1Char('x'))))); }),
                 QStringLiteral("Invalid saved device"));
        QCOMPARE(QFileInfo(LocalDatabase::dataFilePath(profile.path())).size(), size);
        // Removal goes by scope and peer ID. The alias given here differs from the stored "C", and
        // the record still goes.
        runTask(repo.remove(device("300000000", "whatever")));
        QCOMPARE(peerIds(repo.list(scopeA)), (QStringList{"100000000"}));
    }

    void markConnectedTouchesOnlyASavedDevice() {
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path());
        AddressBookRepository repo(*db);
        runTask(repo.save(device("100000000", "A")));
        const UtcInstant at = UtcInstant::parseIso(QStringLiteral("2024-05-01T09:30:00.000Z"));
        const qint64 size = QFileInfo(LocalDatabase::dataFilePath(profile.path())).size();
        // Two misses: a peer ID that was never saved, then a saved ID under the wrong scope.
        // Neither may create a record or write to the file, hence the same size below.
        runTask(repo.markConnected(scopeA, QStringLiteral("200000000"), at));
        runTask(repo.markConnected(scopeB, QStringLiteral("100000000"), at));
        QCOMPARE(QFileInfo(LocalDatabase::dataFilePath(profile.path())).size(), size);
        runTask(repo.markConnected(scopeA, QStringLiteral("100000000"), at));
        QCOMPARE(repo.list(scopeA).front().lastConnected(), std::optional<UtcInstant>(at));
    }

    void aCorruptRecordFailsListAndClearUntilItIsGone() {
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path());
        AddressBookRepository repo(*db);
        runTask(repo.save(device("100000000", "A")));
        Json broken = device("200000000", "B").toJson();
        // Null in favorite makes the record unreadable, as the reading rules above show.
        broken["favorite"] = nullptr;
        // Records are keyed as device:<scope>:<peer ID>. The record is put straight into the
        // database here, because the repository checks what it saves.
        const QString brokenKey = QStringLiteral("device:") + scopeA + QStringLiteral(":200000000");
        runTask(db->put(brokenKey, broken));
        QCOMPARE(errorOf([&] { repo.list(scopeA); }), QStringLiteral("Invalid saved device"));
        QCOMPARE(errorOf([&] { runTask(repo.clear()); }), QStringLiteral("Invalid saved device"));
        // The failed clear() must leave both records in place, the readable one included. A
        // partial deletion would show up here as a smaller count.
        QCOMPARE(db->records(QStringLiteral("device:")).size(), std::size_t(2));
        // Removal by raw key doesn't need to parse the record, so it is the way out once list()
        // and clear() fail.
        runTask(db->remove({brokenKey}));
        runTask(repo.clear());
        QVERIFY(repo.list().empty());
        // Only the schema frame is left after the compaction.
        QCOMPARE(QFileInfo(LocalDatabase::dataFilePath(profile.path())).size(), 32);
    }

    void watchDeliversAtOnceAfterEachChangeAndStopsWhenCancelled() {
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path());
        AddressBookRepository repo(*db);
        // Declared before the watch handle, since the callback writes to it. Locals are destroyed
        // in reverse order, so the handle goes first.
        std::vector<corvana::RecordList<SavedDevice>> seen;
        auto watch = repo.watch(scopeA, [&](const corvana::RecordList<SavedDevice>& list) { seen.push_back(list); });
        // The first delivery happens inside watch() itself, before any event loop runs.
        QCOMPARE(seen.size(), std::size_t(1));
        QVERIFY(seen[0].value()->empty());
        runTask(repo.save(device("100000000", "A")));
        // A change in another scope also triggers a delivery, with the same scopeA list again.
        // That makes three: one at the start and one for each save.
        runTask(repo.save(device("100000000", "other scope", scopeB)));
        QCOMPARE(seen.size(), std::size_t(3));
        QCOMPARE(seen[1].value()->size(), std::size_t(1));
        Json broken = device("200000000", "B").toJson();
        broken["notes"] = nullptr;
        runTask(db->put(QStringLiteral("device:") + scopeA + QStringLiteral(":200000000"), broken));
        // An unreadable record reaches the watcher as a failed list carrying the message, not as
        // an exception thrown out of the write.
        QCOMPARE(seen.back().status(), corvana::RecordList<SavedDevice>::Status::failed);
        QCOMPARE(seen.back().error(), QStringLiteral("Invalid saved device"));
        // Dropping the handle ends the watch. The save that follows would otherwise have added a
        // fifth entry.
        watch.reset();
        runTask(repo.save(device("300000000", "C", scopeB)));
        QCOMPARE(seen.size(), std::size_t(4));
    }

    void exportFormatting() {
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path());
        AddressBookRepository repo(*db);
        // An export without devices is still a complete document, with the empty array kept on one
        // line.
        QCOMPARE(repo.exportJson(scopeA), QStringLiteral("{\n  \"schemaVersion\": 1,\n  \"devices\": []\n}"));
        runTask(repo.save(SavedDevice(QStringLiteral("100000000"), scopeA, QStringLiteral("Zürich ✓"))));
        QCOMPARE(repo.exportJson(scopeA),
                 QStringLiteral("{\n  \"schemaVersion\": 1,\n  \"devices\": [\n    {\n      \"schemaVersion\": 1,\n"
                                "      \"peerId\": \"100000000\",\n      \"serverKey\": \"%1\",\n"
                                "      \"alias\": \"Zürich ✓\",\n      \"notes\": \"\",\n      \"group\": \"\",\n"
                                "      \"favorite\": false,\n      \"lastConnected\": null\n    }\n  ]\n}")
                     .arg(scopeA));
        QCOMPARE(repo.exportJson(scopeB), QStringLiteral("{\n  \"schemaVersion\": 1,\n  \"devices\": []\n}"));
    }

    void importRules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // Has no serverKey, because an import supplies the scope itself. The element is valid on
        // its own, so rows that combine it with a bad one fail because of the bad one.
        const QString ok = QStringLiteral(R"({"schemaVersion":1,"peerId":"100000000","alias":"A"})");
        QTest::newRow("not an object") << QStringLiteral("[]") << QStringLiteral("Invalid address book file");
        // The nesting is well-formed JSON. It must end in the ordinary message, whereas code that
        // recursed once per level could run out of stack.
        QTest::newRow("nested 100000 levels")
            << QStringLiteral(R"({"schemaVersion":1,"devices":[)") + QString(100000, u'[') + QString(100000, u']') +
                   QStringLiteral("]}")
            << QStringLiteral("Invalid address book file");
        QTest::newRow("version 2") << QStringLiteral(R"({"schemaVersion":2,"devices":[]})") << QStringLiteral("Invalid address book file");
        QTest::newRow("no devices") << QStringLiteral(R"({"schemaVersion":1})") << QStringLiteral("Invalid address book file");
        QTest::newRow("devices an object") << QStringLiteral(R"({"schemaVersion":1,"devices":{}})") << QStringLiteral("Invalid address book file");
        QStringList many;
        // All 1001 elements carry the same peer ID and would shrink to a single record, so the
        // limit must count array elements before duplicates are merged.
        for (int i = 0; i < 1001; ++i) many << ok;
        QTest::newRow("1001 devices") << QStringLiteral(R"({"schemaVersion":1,"devices":[%1]})").arg(many.join(u','))
                                      << QStringLiteral("Invalid address book file");
        QTest::newRow("element not an object") << QStringLiteral(R"({"schemaVersion":1,"devices":[%1,7]})").arg(ok)
                                               << QStringLiteral("Invalid device");
        // The first element is good, but importRules() expects an empty list afterwards, so one
        // bad element must stop the whole import.
        QTest::newRow("second element invalid")
            << QStringLiteral(R"({"schemaVersion":1,"devices":[%1,{"peerId":"1","alias":"B"}]})").arg(ok)
            << QStringLiteral("Invalid saved device");
        // The value "other" is a marker, not a message: the parser words its own errors, so
        // importRules() checks only the prefix.
        QTest::newRow("syntax error") << QStringLiteral(R"({"schemaVersion":1,)") << QStringLiteral("other");
        // Not valid JSON either, so the size message shows that the length is checked before
        // parsing.
        QTest::newRow("1 MiB plus one byte of anything")
            << QString(AddressBookRepository::importMaxBytes + 1, QLatin1Char('{')) << QStringLiteral("Import exceeds 1 MiB");
        // The 32 ASCII characters plus 524288 two-byte characters make 1048608 bytes of UTF-8 but
        // only 524320 QString units. Measuring with QString::size() would let this through.
        QTest::newRow("over 1 MiB in UTF-8 only")
            << (QStringLiteral(R"({"schemaVersion":1,"devices":[]})") + QString(524288, QChar(0x00e9)))
            << QStringLiteral("Import exceeds 1 MiB");
    }
    void importRules() {
        QFETCH(QString, text);
        QFETCH(QString, error);
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path());
        AddressBookRepository repo(*db);
        const QString got = errorOf([&] { runTask(repo.importJson(text, scopeA)); });
        if (error == QStringLiteral("other")) {
            QVERIFY2(got.startsWith(QStringLiteral("other: ")), qPrintable(got));
        } else {
            QCOMPARE(got, error);
        }
        // Every row must leave the store untouched; 32 bytes is the size of a file holding nothing
        // but the schema frame.
        QVERIFY(repo.list().empty());
        QCOMPARE(QFileInfo(LocalDatabase::dataFilePath(profile.path())).size(), 32);
    }

    void importOfExactlyOneMebibyteIsAccepted() {
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path());
        AddressBookRepository repo(*db);
        QString text = QStringLiteral(R"({"schemaVersion":1,"devices":[{"schemaVersion":1,"peerId":"100000000","alias":"A"}]})");
        // Pads with trailing spaces, which JSON allows and which take one byte each in UTF-8, so
        // the text lands exactly on the limit.
        text += QString(AddressBookRepository::importMaxBytes - text.toUtf8().size(), QLatin1Char(' '));
        QCOMPARE(text.toUtf8().size(), AddressBookRepository::importMaxBytes);
        QCOMPARE(runTask(repo.importJson(text, scopeA)), 1);
    }

    void importRescopesReplacesWholeAndKeepsTheLaterDuplicate() {
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path());
        AddressBookRepository repo(*db);
        // Sets every optional field, so that anything merged from the old record instead of
        // replaced would show in the checks below.
        runTask(repo.save(SavedDevice(QStringLiteral("100000000"), scopeA, QStringLiteral("Old"), QStringLiteral("notes"),
                                      QStringLiteral("group"), true, UtcInstant::now())));
        runTask(repo.save(device("900000000", "Untouched")));
        runTask(repo.save(device("100000000", "Other scope", scopeB)));
        // The file names scopeB throughout but is imported into scopeA, has one grouped ID, and
        // lists 100000000 twice with different aliases.
        const QString text = QStringLiteral(R"({"schemaVersion":1,"devices":[
            {"schemaVersion":1,"peerId":"100000000","serverKey":"%1","alias":"First"},
            {"schemaVersion":1,"peerId":"200 000 000","serverKey":"%1","alias":"Two","lastConnected":"2024-05-01T09:30:00.000Z"},
            {"schemaVersion":1,"peerId":"100000000","serverKey":"%1","alias":"Later"}]})")
                                 .arg(scopeB);
        int ticks = 0;
        // Subscribed after the three saves above, so the count covers the import alone.
        db->changes(QStringLiteral("device:"), this, [&] { ++ticks; });
        // Returns the number of records stored, not of elements read: three elements with one
        // duplicate give 2.
        QCOMPARE(runTask(repo.importJson(text, scopeA)), 2);
        QCOMPARE(ticks, 2); // one putAll of two records
        const auto listed = repo.list(scopeA);
        QCOMPARE(peerIds(listed), (QStringList{"100000000", "200000000", "900000000"}));
        QCOMPARE(listed[0].alias(), QStringLiteral("Later"));
        // The imported element has no notes, favourite or date, so these fall back to defaults and
        // don't keep the old values.
        QCOMPARE(listed[0].notes(), QString());
        QVERIFY(!listed[0].favorite());
        QVERIFY(!listed[0].lastConnected());
        QCOMPARE(listed[1].serverKey(), scopeA);
        QCOMPARE(listed[1].lastConnected()->toIsoString(), QStringLiteral("2024-05-01T09:30:00.000Z"));
        QCOMPARE(repo.list(scopeB).front().alias(), QStringLiteral("Other scope"));
        // An export reads back as the same devices.
        corvana::testing::TempProfile other;
        auto otherDb = LocalDatabase::openNow(other.path());
        AddressBookRepository copy(*otherDb);
        // Counts 3 because the export also holds the device that the import didn't touch.
        QCOMPARE(runTask(copy.importJson(repo.exportJson(scopeA), scopeA)), 3);
        QCOMPARE(copy.list(scopeA), listed);
    }

    void filesExportAndImportThroughTheDialogs() {
        corvana::testing::TempProfile profile;
        auto dialogs = std::make_shared<ScriptedDialogs>();
        corvana::AddressBookFiles files(dialogs);
        // With no path chosen the export reports false, yet the dialog has already been asked, so
        // its suggested name and file types can be checked.
        QVERIFY(!runTask(files.exportText(QStringLiteral("x"))));
        QCOMPARE(dialogs->suggested, QStringLiteral("corvana-address-book.json"));
        QCOMPARE(dialogs->types.size(), std::size_t(1));
        QCOMPARE(dialogs->types[0].label, QStringLiteral("JSON"));
        QCOMPARE(dialogs->types[0].extensions, QStringList{"json"});
        QCOMPARE(dialogs->types[0].uniformTypeIdentifiers, QStringList{"public.json"});
        const QString path = profile.path() + QStringLiteral("/out.json");
        // The old text has 26 bytes and the new one 7, so a write that didn't truncate the file
        // would leave a visible tail.
        corvana::testing::BoxFile::writeFile(path, "old content that is longer");
        dialogs->answer = path;
        QVERIFY(runTask(files.exportText(QStringLiteral("Zürich"))));
        QCOMPARE(corvana::testing::BoxFile::readFile(path), QStringLiteral("Zürich").toUtf8());
        // The mask keeps just the read bits for group and others. The file existed before the
        // export, so the rule must hold for an overwritten file too.
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions()); // it names the user's devices
        QCOMPARE(runTask(files.selectImport()), std::optional<QString>(QStringLiteral("Zürich")));

        // The limit is inclusive: 1048576 bytes are read, and one more is refused.
        corvana::testing::BoxFile::writeFile(path, QByteArray(1048576, ' '));
        QCOMPARE(runTask(files.selectImport())->size(), 1048576);
        corvana::testing::BoxFile::writeFile(path, QByteArray(1048577, ' '));
        QCOMPARE(errorOf([&] { runTask(files.selectImport()); }), QStringLiteral("Import exceeds 1 MiB"));
        dialogs->answer.reset();
        // Cancelling an import is no error. It gives an empty optional, which differs from an
        // empty file.
        QCOMPARE(runTask(files.selectImport()), std::optional<QString>());
    }
};

QTEST_GUILESS_MAIN(TestAddressBook)
#include "tst_address_book.moc"
