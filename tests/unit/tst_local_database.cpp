/*
 * Exercises LocalDatabase through real files in temporary profiles: opening, reading, writing,
 * change notices, recovery, compaction, locking and the write queue. Tests build input bytes with
 * BoxFile or let the database write them, then compare the result with both the database's own
 * answers and BoxFile's separate reading of the file, so an encoding error shared by reader and
 * writer still shows up. Asynchronous calls go through runTask, and expected failures through
 * errorOf, which turns an exception into text. A data file has one holder at a time, so a database
 * must be closed or destroyed before its folder is opened again. Two tests also lower the
 * process-wide file size limit and must restore it.
 */
#include "models/format_error.h"
#include "platform/async/user_error.h"
#include "records_box_file.h"
#include "services/records/local_database.h"
#include "task_runner.h"
#include "temp_profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
// QCOMPARE on JSON values weighs every qCompare overload, the qfloat16 one included: that needs
// the complete type, which <QTest> alone only declares.
#include <QFloat16>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using corvana::LocalDatabase;
using corvana::Record;
using corvana::testing::runTask;
namespace BoxFile = corvana::testing::BoxFile;

namespace {

QString dataFile(const QString& dir) { return LocalDatabase::dataFilePath(dir); }

// The whole content of an empty database, written out byte by byte so that the check does not
// depend on any encoder. The sizes add up as 4 for the length, 1 for the key type, 1 for the key
// length, 13 for the key, 9 for the value and 4 for the checksum, which makes 32.
QByteArray schemaFrameHex() {
    return QByteArray::fromHex("200000000" "10d") + QByteArray("schemaVersion") +
           QByteArray::fromHex("01000000000000f03f") + QByteArray::fromHex("324af98b");
}

// Runs the call and returns the text of what it threw, or an empty string when it returned
// normally. Tests rely on that: an empty result means success. The project's own exception types
// come first because their text is read through message() as a QString; other standard exceptions
// fall through to what().
QString errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const corvana::FormatError& e) {
        return e.message();
    } catch (const corvana::UserError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Returns bare file names, not paths, so callers join them with the folder before reading. The
// pattern is the data file's name followed by .cut- and any stamp, which leaves out the data, lock
// and compaction files.
QStringList cutFiles(const QString& dir) {
    return QDir(dir).entryList({LocalDatabase::boxName + LocalDatabase::dataExtension + QStringLiteral(".cut-*")});
}

// The number is stored in both n and alias, so a test that overwrites a key with another number
// can tell from n which write survived.
Record device(int n) {
    Record r = Record::object();
    r["schemaVersion"] = 1;
    r["n"] = n;
    r["alias"] = "Device " + std::to_string(n);
    return r;
}

// Pads the number to six digits, so key(1) is device:k:000001, 15 characters long. The fixed width
// matters where a key is used as a prefix: without it key(1) would also match key(10).
QString key(int n) { return QStringLiteral("device:k:%1").arg(n, 6, 10, QLatin1Char('0')); }

} // namespace

// Qt Test runs each private slot without arguments as a test. A slot ending in _data supplies the
// rows for its namesake, which is run once per row and reads the columns by name with QFETCH. A
// failed QCOMPARE or QVERIFY returns from the function it stands in, so whatever must be undone
// has to be undone before the next check.
class TestLocalDatabase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newDirectoryHoldsExactlyTheSchemaFrame() {
        // Declared before the database, so destruction runs the other way round: the database goes
        // first, while the profile object still exists.
        corvana::testing::TempProfile profile;
        // Neither nested nor box exists yet, so the open has to create both levels of the path.
        const QString dir = profile.path() + QStringLiteral("/nested/box");
        auto db = runTask(LocalDatabase::open(dir));
        QCOMPARE(BoxFile::readFile(dataFile(dir)), schemaFrameHex());
        QCOMPARE(BoxFile::readFile(dataFile(dir)).size(), 32);
        QVERIFY(QFileInfo::exists(LocalDatabase::lockFilePath(dir)));
        QCOMPARE(db->get(LocalDatabase::schemaKey).value(), Record(1));
        runTask(db->close());
        // Closing removes the lock file, and the data file must come out of it with the same
        // bytes: a close appends nothing.
        QVERIFY(!QFileInfo::exists(LocalDatabase::lockFilePath(dir)));
        QCOMPARE(BoxFile::readFile(dataFile(dir)), schemaFrameHex());
    }

    void trailingBackslashIsIgnored() {
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path() + QLatin1Char('\\'));
        // The separator is dropped before any path is built from it. On Unix a backslash is an
        // ordinary file name character, so keeping it would lead to a different folder beside the
        // profile.
        QCOMPARE(db->directory(), profile.path());
        QVERIFY(QFileInfo::exists(dataFile(profile.path())));
    }

    // Feeds the reader bytes that LocalDatabase did not write. The frames cover the value kinds
    // inside a map, a key written twice, a key written and then deleted, and an integer key among
    // the text keys.
    void readsAFileWrittenByAnIndependentEncoder() {
        corvana::testing::TempProfile profile;
        QByteArray file = BoxFile::frame(QStringLiteral("schemaVersion"), QVariant(qint64(1)));
        file += BoxFile::frame(QStringLiteral("device:a:1"),
                               BoxFile::map({{"alias", QStringLiteral("Ä office")},
                                             {"favorite", true},
                                             {"lastConnected", QVariant()},
                                             {"count", QVariant(qint64(86400))},
                                             {"ratio", QVariant(2.5)},
                                             {"inner", BoxFile::map({{"x", QVariant(qint64(-3))}})}}));
        file += BoxFile::frame(QStringLiteral("device:a:2"), BoxFile::map({{"alias", QStringLiteral("old")}}));
        file += BoxFile::frame(QStringLiteral("device:a:2"), BoxFile::map({{"alias", QStringLiteral("new")}}));
        file += BoxFile::frame(QStringLiteral("device:a:3"), BoxFile::map({{"alias", QStringLiteral("gone")}}));
        // A frame without a value marks the key as deleted, so device:a:3 must not appear among
        // the records although its earlier frame is intact.
        file += BoxFile::frame(QStringLiteral("device:a:3"), std::nullopt);
        file += BoxFile::integerKeyFrame(7, QVariant(QStringLiteral("int key")));
        BoxFile::writeFile(dataFile(profile.path()), file);

        auto db = LocalDatabase::openNow(profile.path());
        QCOMPARE(BoxFile::readFile(dataFile(profile.path())), file); // nothing appended or cut
        const std::vector<Record> devices = db->records(QStringLiteral("device:"));
        QCOMPARE(devices.size(), std::size_t(2));
        const Record& first = devices[0];
        QCOMPARE(QString::fromStdString(first["alias"].get<std::string>()), QStringLiteral("Ä office"));
        QVERIFY(first["favorite"].get<bool>());
        QVERIFY(first["lastConnected"].is_null());
        // Whole numbers must come back as integers and 2.5 as a floating-point number, since
        // callers see the difference in the JSON type.
        QVERIFY(first["count"].is_number_integer());
        QCOMPARE(first["count"].get<qint64>(), qint64(86400));
        QVERIFY(first["ratio"].is_number_float());
        QCOMPARE(first["inner"]["x"].get<qint64>(), qint64(-3));
        // Map entries keep their order from the file.
        QCOMPARE(first.begin().key(), std::string("alias"));
        QCOMPARE(devices[1]["alias"].get<std::string>(), std::string("new"));
        QCOMPARE(db->liveCount(), 4); // schema, two devices, the integer key
        // Seven frames leave four live entries but count two superseded: the old device:a:2 and
        // one for device:a:3. The deletion therefore adds one to the count, not two for the value
        // and its marker.
        QCOMPARE(db->supersededCount(), 2);
    }

    void ourFileDecodesWithAnIndependentReader() {
        corvana::testing::TempProfile profile;
        {
            auto db = LocalDatabase::openNow(profile.path());
            Record r = Record::object();
            r["schemaVersion"] = 1;
            r["peerId"] = "123456789";
            r["favorite"] = false;
            r["lastConnected"] = nullptr;
            r["notes"] = "Zürich ✓";
            runTask(db->put(QStringLiteral("device:s:123456789"), r));
            // The record is removed again so that the file also contains a deletion frame, the
            // third of four: schema marker, put, deletion, history entry.
            runTask(db->remove({QStringLiteral("device:s:123456789")}));
            runTask(db->put(QStringLiteral("history:s:1"), r));
            runTask(db->close());
        }
        const auto contents = BoxFile::read(BoxFile::readFile(dataFile(profile.path())));
        QVERIFY(contents.complete);
        QCOMPARE(contents.frames.size(), std::size_t(4));
        QCOMPARE(contents.frames[0].key, QStringLiteral("schemaVersion"));
        QCOMPARE(contents.frames[0].value, QVariant(qint64(1)));
        QVERIFY(contents.frames[2].deleted);
        // Length field, key type, key length, 18 key bytes and checksum make 28. A deletion frame
        // carries no value bytes, and that absence is what marks it.
        QCOMPARE(contents.frames[2].length, qint64(4 + 1 + 1 + 18 + 4));
        // The independent reader returns a map as a list of key and value pairs, so the check
        // below can compare the order of the fields as well as their content. They must appear in
        // the order in which they were assigned.
        const QVariantList pairs = contents.frames[3].value.toList();
        QCOMPARE(pairs.size(), 5);
        const QStringList keys = {"schemaVersion", "peerId", "favorite", "lastConnected", "notes"};
        for (int i = 0; i < 5; ++i) QCOMPARE(pairs[i].toList()[0].toString(), keys[i]);
        QCOMPARE(pairs[0].toList()[1], QVariant(qint64(1)));
        QCOMPARE(pairs[1].toList()[1], QVariant(QStringLiteral("123456789")));
        QCOMPARE(pairs[2].toList()[1], QVariant(false));
        // A JSON null arrives as an invalid QVariant, which is different from a missing field: the
        // pair itself must still be there.
        QVERIFY(!pairs[3].toList()[1].isValid());
        QCOMPARE(pairs[4].toList()[1], QVariant(QStringLiteral("Zürich ✓")));
    }

    void integersRoundTripAsIntegers_data() {
        QTest::addColumn<qint64>("value");
        QTest::newRow("0") << qint64(0);
        QTest::newRow("1") << qint64(1);
        QTest::newRow("86400") << qint64(86400);
        QTest::newRow("negative") << qint64(-42);
    }
    // Writes a value, lets the first database go out of scope and reads it back through a second
    // one, so the number has to survive the file and not just memory. There is no explicit close;
    // destruction must release the lock or the second open would fail.
    void integersRoundTripAsIntegers() {
        QFETCH(qint64, value);
        corvana::testing::TempProfile profile;
        {
            auto db = LocalDatabase::openNow(profile.path());
            Record r = Record::object();
            r["v"] = value;
            runTask(db->put(QStringLiteral("history:x"), r));
        }
        auto db = LocalDatabase::openNow(profile.path());
        const Record r = db->records(QStringLiteral("history:")).at(0);
        QVERIFY(r["v"].is_number_integer());
        QCOMPARE(r["v"].get<qint64>(), value);
        // The text form catches what a numeric comparison would miss: 86400 must print as 86400,
        // not as 86400.0.
        QCOMPARE(QByteArray::fromStdString(r.dump()), QByteArray("{\"v\":") + QByteArray::number(value) + "}");
    }

    void schemaMarkerOtherThanOneIsRefused_data() {
        QTest::addColumn<QVariant>("marker");
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("2") << QVariant(qint64(2)) << QByteArray();
        // The marker must match in type as well as in value, so the text 1 is refused just like
        // the number 2.
        QTest::newRow("text") << QVariant(QStringLiteral("1")) << QByteArray();
        // What this version takes for damage may be the other version's data: nothing is cut.
        QTest::newRow("2, then bytes this version cannot read") << QVariant(qint64(2)) << QByteArray(40, 'v');
    }
    // The marker must be judged before any recovery happens. If damage were handled first, the
    // third row's 40 trailing bytes would be cut off and the file changed. The test therefore
    // compares the whole file afterwards and looks for side files.
    void schemaMarkerOtherThanOneIsRefused() {
        QFETCH(QVariant, marker);
        QFETCH(QByteArray, tail);
        corvana::testing::TempProfile profile;
        const QByteArray file = BoxFile::frame(QStringLiteral("schemaVersion"), marker) +
                                BoxFile::frame(QStringLiteral("device:a"), BoxFile::map({{"a", true}})) + tail;
        BoxFile::writeFile(dataFile(profile.path()), file);
        QCOMPARE(errorOf([&] { LocalDatabase::openNow(profile.path()); }),
                 QStringLiteral("Unsupported local database version"));
        QCOMPARE(BoxFile::readFile(dataFile(profile.path())), file);
        QCOMPARE(QDir(profile.path()).entryList({QStringLiteral("*.cut-*")}, QDir::Files), QStringList());
        QVERIFY(!QFileInfo::exists(LocalDatabase::lockFilePath(profile.path())));
        // The failed open released everything: a later open reaches the same verdict, not a lock error.
        QCOMPARE(errorOf([&] { LocalDatabase::openNow(profile.path()); }),
                 QStringLiteral("Unsupported local database version"));
    }

    // The number has two meanings, told apart in the test: below 4 it is how many bytes of the
    // last frame remain, from 4 upwards how many are missing from its end. The first two rows thus
    // leave less than a complete length field.
    void aCutLastFrameIsTruncatedAndAppendsContinueThere_data() {
        QTest::addColumn<int>("cut");
        QTest::newRow("1 byte left of the frame") << 1;
        QTest::newRow("3 bytes") << 3;
        QTest::newRow("checksum missing") << 4;
        QTest::newRow("half a frame") << 20;
    }
    void aCutLastFrameIsTruncatedAndAppendsContinueThere() {
        QFETCH(int, cut);
        corvana::testing::TempProfile profile;
        const QString dir = profile.path();
        qint64 goodEnd = 0;
        {
            auto db = LocalDatabase::openNow(dir);
            runTask(db->put(key(1), device(1)));
            // Taken between the two puts, so it is the exact boundary between the last good frame
            // and the one about to be torn.
            goodEnd = QFileInfo(dataFile(dir)).size();
            runTask(db->put(key(2), device(2)));
        }
        QByteArray full = BoxFile::readFile(dataFile(dir));
        const qint64 lastLength = full.size() - goodEnd;
        // With cut 3 the last frame keeps 3 bytes; with cut 4 it keeps all but its last 4, which
        // are the checksum.
        const qint64 keep = cut < 4 ? cut : lastLength - cut;
        const QByteArray torn = full.left(goodEnd + keep);
        BoxFile::writeFile(dataFile(dir), torn);

        auto db = LocalDatabase::openNow(dir);
        QCOMPARE(QFileInfo(dataFile(dir)).size(), goodEnd);
        QVERIFY(db->get(key(1)).has_value());
        QVERIFY(!db->get(key(2)).has_value());
        const QStringList cuts = cutFiles(dir);
        QCOMPARE(cuts.size(), 1);
        // The side file holds exactly the bytes that were removed from the data file, so nothing
        // is lost by the truncation.
        QCOMPARE(BoxFile::readFile(QDir(dir).filePath(cuts.first())), torn.mid(goodEnd));

        runTask(db->put(key(3), device(3)));
        runTask(db->close());
        const auto contents = BoxFile::read(BoxFile::readFile(dataFile(dir)));
        QVERIFY(contents.complete);
        QCOMPARE(contents.frames.back().key, key(3));
        // The new frame has to start where the torn one did. A gap or leftover bytes there would
        // make the frames behind it unreadable at the next open.
        QCOMPARE(contents.frames.back().offset, goodEnd);
        auto again = LocalDatabase::openNow(dir);
        QCOMPARE(again->records(QStringLiteral("device:")).size(), std::size_t(2));
        // Opening the repaired file again finds nothing to cut, so the number of side files stays
        // at one.
        QCOMPARE(cutFiles(dir).size(), 1);
    }

    void aDamagedMiddleFrameCutsTheRestButKeepsItsBytes() {
        corvana::testing::TempProfile profile;
        const QString dir = profile.path();
        QByteArray file = BoxFile::frame(QStringLiteral("schemaVersion"), QVariant(qint64(1)));
        file += BoxFile::frame(key(1), BoxFile::map({{"a", QVariant(qint64(1))}}));
        const qint64 damagedAt = file.size();
        QByteArray middle = BoxFile::frame(key(2), BoxFile::map({{"a", QVariant(qint64(2))}}));
        // The last 4 bytes are the checksum, so the sixth from the end lies in the value. Flipping
        // one bit there leaves the length field correct but makes the checksum fail, which
        // separates this case from a torn frame.
        middle[middle.size() - 6] = char(middle[middle.size() - 6] ^ 0x40);
        file += middle;
        file += BoxFile::frame(key(3), BoxFile::map({{"a", QVariant(qint64(3))}}));
        BoxFile::writeFile(dataFile(dir), file);

        auto db = LocalDatabase::openNow(dir);
        // Just key(1) survives. The frame of key(3) is intact, but it lies behind the damage and
        // is cut along with it; both end up in the side file.
        QCOMPARE(db->records(QStringLiteral("device:")).size(), std::size_t(1));
        QCOMPARE(QFileInfo(dataFile(dir)).size(), damagedAt);
        const QStringList cuts = cutFiles(dir);
        QCOMPARE(cuts.size(), 1);
        QCOMPARE(BoxFile::readFile(QDir(dir).filePath(cuts.first())), file.mid(damagedAt));
    }

    // A file with a damaged middle frame: schema marker, one good record, then a frame whose
    // bytes were flipped and a good one behind it.
    static QByteArray damagedFile(qint64& damagedAt) {
        QByteArray file = BoxFile::frame(QStringLiteral("schemaVersion"), QVariant(qint64(1)));
        file += BoxFile::frame(key(1), BoxFile::map({{"a", QVariant(qint64(1))}}));
        damagedAt = file.size();
        // The long text makes the part to be cut far larger than the 64 bytes that one of the
        // tests allows for a file, so that saving it is certain to fail there.
        QByteArray middle = BoxFile::frame(key(2), BoxFile::map({{"a", QString(300, u'x')}}));
        middle[middle.size() - 6] = char(middle[middle.size() - 6] ^ 0x40);
        return file + middle + BoxFile::frame(key(3), BoxFile::map({{"a", QVariant(qint64(3))}}));
    }

    void recoveryOpensEvenWhenTheCutBytesCannotBeKept() {
        corvana::testing::TempProfile profile;
        const QString dir = profile.path();
        qint64 damagedAt = 0;
        const QByteArray file = damagedFile(damagedAt);
        BoxFile::writeFile(dataFile(dir), file);

        // A full disk, as far as the side file is concerned: the kernel refuses its bytes.
        std::signal(SIGXFSZ, SIG_IGN);
        // With the signal ignored, a write past the limit returns an error instead of ending the
        // process. Just the soft limit is lowered, because an ordinary process can raise that
        // again up to the hard limit. It applies to the whole process, so it is restored right
        // after the open, before a failing check could leave the function.
        rlimit original{};
        getrlimit(RLIMIT_FSIZE, &original);
        rlimit tight = original;
        tight.rlim_cur = rlim_t(64);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        std::unique_ptr<LocalDatabase> db;
        const QString error = errorOf([&] { db = LocalDatabase::openNow(dir); });
        setrlimit(RLIMIT_FSIZE, &original);

        // Failing to save the cut bytes must not block the open: the good record is readable, the
        // data file ends at the damage, and later writes work.
        QCOMPARE(error, QString());
        QVERIFY(db);
        QVERIFY(db->get(key(1)).has_value());
        QCOMPARE(QFileInfo(dataFile(dir)).size(), damagedAt);
        QVERIFY(cutFiles(dir).isEmpty()); // no half-written side file left behind
        runTask(db->put(key(4), device(4)));
    }

    void onlyTheNewestSideFilesAreKept() {
        corvana::testing::TempProfile profile;
        const QString dir = profile.path();
        const QString base = dataFile(dir) + QStringLiteral(".cut-");
        // All six files are written moments apart, so age has to come from the stamp in the name.
        // Three share one stamp, and among those the suffix decides: no suffix is the oldest, then
        // -1, then -2.
        const QStringList older{QStringLiteral("20200101T000000000Z"), QStringLiteral("20200101T000000000Z-1"),
                                QStringLiteral("20200101T000000000Z-2"), QStringLiteral("20210101T000000000Z"),
                                QStringLiteral("20220101T000000000Z"), QStringLiteral("20230101T000000000Z")};
        for (const QString& stamp : older) BoxFile::writeFile(base + stamp, "old");
        qint64 damagedAt = 0;
        const QByteArray file = damagedFile(damagedAt);
        BoxFile::writeFile(dataFile(dir), file);

        auto db = LocalDatabase::openNow(dir);
        const QStringList kept = cutFiles(dir);
        QCOMPARE(kept.size(), LocalDatabase::maxCutFiles);
        // Six old files and the new one make seven. The two oldest are expected to go, which
        // leaves five, and older[2] must be the first survivor.
        for (const QString& gone : {older[0], older[1]})
            QVERIFY2(!kept.contains(QFileInfo(base + gone).fileName()), qPrintable(gone));
        QVERIFY(kept.contains(QFileInfo(base + older[2]).fileName()));
        // The bytes just cut are among those kept.
        bool found = false;
        // The new file's name depends on the time of the open, so it is recognised by its content.
        for (const QString& name : kept) found |= BoxFile::readFile(QDir(dir).filePath(name)) == file.mid(damagedAt);
        QVERIFY(found);
    }

    // Checks the permissions of everything the database creates here: the folder, the data file,
    // the side file and the file that replaces the data file during compaction. The last is a new
    // file, so it does not inherit the restricted mode of the one it replaces.
    void profileFilesAreForTheOwnerOnly() {
        corvana::testing::TempProfile profile;
        const QString dir = QDir(profile.path()).filePath(QStringLiteral("fresh"));
        qint64 damagedAt = 0;
        {
            auto db = LocalDatabase::openNow(dir); // a new folder and data file
            runTask(db->put(key(1), device(1)));
        }
        BoxFile::writeFile(dataFile(dir), damagedFile(damagedAt)); // rewritten in place: keeps 0600
        auto db = LocalDatabase::openNow(dir);
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFileInfo(dir).permissions() & others, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(dataFile(dir)).permissions() & others, QFileDevice::Permissions());
        QCOMPARE(cutFiles(dir).size(), 1);
        QCOMPARE(QFileInfo(QDir(dir).filePath(cutFiles(dir).first())).permissions() & others,
                 QFileDevice::Permissions());
        // Compaction does nothing when no frame is superseded, so the key is overwritten first to
        // make sure the data file really is replaced.
        runTask(db->put(key(1), device(1)));
        runTask(db->put(key(1), device(2)));
        runTask(db->compact()); // the data file is replaced by a new one
        QCOMPARE(db->supersededCount(), 0);
        QCOMPARE(QFileInfo(dataFile(dir)).permissions() & others, QFileDevice::Permissions());
    }

    // These frames have a correct checksum but a content the reader cannot interpret. That is not
    // damage, so they must not be treated like it.
    void aChecksummedFrameThatIsNotUnderstoodFailsTheOpen_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("unknown value type 5") << BoxFile::rawFrame(QStringLiteral("device:a"), QByteArray::fromHex("0500000000"));
        QTest::newRow("unknown type inside a map")
            << BoxFile::rawFrame(QStringLiteral("device:a"), QByteArray::fromHex("0b01000000040100000061" "0c"));
        QTest::newRow("string runs past the frame")
            << BoxFile::rawFrame(QStringLiteral("device:a"), QByteArray::fromHex("04ff00000061"));
        QTest::newRow("key type 2") << BoxFile::frameFromBody(QByteArray::fromHex("0201780000"));
        QTest::newRow("no key at all") << BoxFile::frameFromBody(QByteArray());
    }
    void aChecksummedFrameThatIsNotUnderstoodFailsTheOpen() {
        QFETCH(QByteArray, frame);
        corvana::testing::TempProfile profile;
        const QString dir = profile.path();
        QByteArray file = BoxFile::frame(QStringLiteral("schemaVersion"), QVariant(qint64(1))) + frame;
        BoxFile::writeFile(dataFile(dir), file);
        const QString error = errorOf([&] { LocalDatabase::openNow(dir); });
        // The exact message is left open. What counts is that the open fails, the file keeps its
        // bytes, no side file appears and the lock is released.
        QVERIFY2(!error.isEmpty(), "open must fail");
        QCOMPARE(BoxFile::readFile(dataFile(dir)), file);
        QVERIFY(cutFiles(dir).isEmpty());
        QVERIFY(!QFileInfo::exists(LocalDatabase::lockFilePath(dir)));
    }

    // When both files exist the data file wins. The leftover holds nothing but the schema marker,
    // so adopting it by mistake would lose key(1) and be noticed.
    void aLeftoverCompactionFileIsDeleted() {
        corvana::testing::TempProfile profile;
        const QString dir = profile.path();
        const QByteArray data = schemaFrameHex() + BoxFile::frame(key(1), BoxFile::map({{"a", true}}));
        BoxFile::writeFile(dataFile(dir), data);
        BoxFile::writeFile(LocalDatabase::compactionFilePath(dir), schemaFrameHex());
        auto db = LocalDatabase::openNow(dir);
        QVERIFY(!QFileInfo::exists(LocalDatabase::compactionFilePath(dir)));
        QVERIFY(db->get(key(1)).has_value());
        QCOMPARE(BoxFile::readFile(dataFile(dir)), data);
    }

    // Without a data file the compaction file is the one copy of the records. It takes over the
    // data file's name with its bytes unchanged; starting an empty database instead would lose
    // key(1).
    void aCompactionFileWithoutDataFileIsAdopted() {
        corvana::testing::TempProfile profile;
        const QString dir = profile.path();
        const QByteArray data = schemaFrameHex() + BoxFile::frame(key(1), BoxFile::map({{"a", true}}));
        BoxFile::writeFile(LocalDatabase::compactionFilePath(dir), data);
        auto db = LocalDatabase::openNow(dir);
        QVERIFY(!QFileInfo::exists(LocalDatabase::compactionFilePath(dir)));
        QVERIFY(db->get(key(1)).has_value());
        QCOMPARE(BoxFile::readFile(dataFile(dir)), data);
    }

    void removingAbsentKeysWritesAndAnnouncesNothing() {
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path());
        runTask(db->put(key(1), device(1)));
        int ticks = 0;
        db->changes(QString(), this, [&] { ++ticks; });
        const qint64 size = QFileInfo(dataFile(profile.path())).size();
        runTask(db->remove({key(2), key(3)}));
        QCOMPARE(QFileInfo(dataFile(profile.path())).size(), size);
        QCOMPARE(ticks, 0);
        // One absent key and one key named twice: just the first mention of key(1) has an effect,
        // giving one notice and one deletion frame.
        runTask(db->remove({key(2), key(1), key(1)}));
        QCOMPARE(ticks, 1);
        // The growth is 4 + 2 + 15 + 4 = 25 bytes, one deletion frame for a 15-character key.
        QCOMPARE(QFileInfo(dataFile(profile.path())).size(), size + 4 + 2 + key(1).size() + 4);
    }

    void changesTickPerRecordUnderThePrefix() {
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path());
        int devices = 0;
        int history = 0;
        db->changes(QStringLiteral("device:"), this, [&] { ++devices; });
        db->changes(QStringLiteral("history:"), this, [&] { ++history; });
        // One call with three records under two prefixes. The notices are counted per record, so
        // the device listener hears two, not one for the batch.
        runTask(db->putAll({{key(1), device(1)}, {key(2), device(2)}, {QStringLiteral("history:s:1"), device(3)}}));
        QCOMPARE(devices, 2);
        QCOMPARE(history, 1);
    }

    void recordsThatAreNotMapsFailTheQuery() {
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path());
        runTask(db->put(key(1), device(1)));
        runTask(db->put(key(2), Record(5)));
        // A single entry that is not a map fails the whole query instead of being skipped. The put
        // itself accepts it, so the error appears when records() reads the prefix.
        QCOMPARE(errorOf([&] { db->records(QStringLiteral("device:")); }), QStringLiteral("Invalid local database record"));
        // The full key serves as a prefix that leaves the bad entry out, which shows that the
        // error is limited to queries covering it.
        QCOMPARE(db->records(key(1)).size(), std::size_t(1));
        QVERIFY(db->records(QStringLiteral("history:")).empty());
        // A copy: changing it leaves the stored record alone.
        Record copy = db->records(key(1)).at(0);
        copy["n"] = 99;
        QCOMPARE(db->get(key(1))->at("n").get<int>(), 1);
    }

    void autoCompactionStartsPastSixtySupersededAtFifteenPercent_data() {
        QTest::addColumn<int>("overwrites");
        QTest::addColumn<bool>("compacted");
        // 60 of 400 is exactly 15 percent, yet nothing happens, because the count must exceed 60.
        // 61 of 400 is 15.25 percent and does start it. Measured against all 461 frames it would
        // be 13.2 percent, so these rows fit a share of the live entries.
        QTest::newRow("60 of 400") << 60 << false;
        QTest::newRow("61 of 400") << 61 << true;
    }
    void autoCompactionStartsPastSixtySupersededAtFifteenPercent() {
        QFETCH(int, overwrites);
        QFETCH(bool, compacted);
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path());
        LocalDatabase::Entries entries;
        // 399 records and the schema marker give the 400 live entries that the percentages are
        // based on.
        for (int i = 0; i < 399; ++i) entries.emplace_back(key(i), device(i));
        runTask(db->putAll(entries));
        QCOMPARE(db->liveCount(), 400);
        for (int i = 0; i < overwrites; ++i) runTask(db->put(key(i), device(1000 + i)));
        // Read directly after the last put has finished, so automatic compaction must be complete
        // by then and not still pending.
        QCOMPARE(db->supersededCount(), compacted ? 0 : overwrites);
        const auto contents = BoxFile::read(BoxFile::readFile(dataFile(profile.path())));
        QVERIFY(contents.complete);
        QCOMPARE(int(contents.frames.size()), compacted ? 400 : 400 + overwrites);
        // Releases the lock so that the folder can be opened again. The reopened database then
        // proves that the overwritten values survived, whether or not the file was compacted.
        db.reset();
        auto again = LocalDatabase::openNow(profile.path());
        QCOMPARE(again->liveCount(), 400);
        QCOMPARE(again->get(key(0))->at("n").get<int>(), overwrites > 0 ? 1000 : 0);
    }

    void explicitCompactionKeepsLiveFramesInFileOrder() {
        corvana::testing::TempProfile profile;
        const QString dir = profile.path();
        auto db = LocalDatabase::openNow(dir);
        runTask(db->compact()); // nothing superseded: nothing happens
        QCOMPARE(BoxFile::readFile(dataFile(dir)), schemaFrameHex());
        for (int i = 0; i < 5; ++i) runTask(db->put(key(i), device(i)));
        runTask(db->put(key(1), device(11)));
        runTask(db->remove({key(3)}));
        runTask(db->compact());
        QVERIFY(!QFileInfo::exists(LocalDatabase::compactionFilePath(dir)));
        QCOMPARE(db->supersededCount(), 0);
        const auto contents = BoxFile::read(BoxFile::readFile(dataFile(dir)));
        QVERIFY(contents.complete);
        QStringList keys;
        for (const auto& f : contents.frames) keys << f.key;
        // The order follows the position of each live frame, not the key. key(1) moves to the end
        // because its newer frame was appended last, and key(3) disappears together with its
        // deletion marker.
        QCOMPARE(keys, (QStringList{"schemaVersion", key(0), key(2), key(4), key(1)}));
        // Later appends and a reopen see the rewritten offsets.
        runTask(db->put(key(2), device(22)));
        runTask(db->close());
        auto again = LocalDatabase::openNow(dir);
        QCOMPARE(again->get(key(1))->at("n").get<int>(), 11);
        QCOMPARE(again->get(key(2))->at("n").get<int>(), 22);
        QVERIFY(!again->get(key(3)).has_value());
        // The compaction had brought the count to zero; the one superseded frame is the older
        // key(2), found again by reading the file.
        QCOMPARE(again->supersededCount(), 1);
    }

    // Records 0, 7, 14, 21 and 28 carry 70000 bytes each. Removing 1 and 8 splits the live frames
    // into three stretches, 0, then 2 to 7, then 9 to 29, and each of them contains at least one
    // large record to copy.
    void aLargeCompactionCrossesTheCopyBuffer() {
        corvana::testing::TempProfile profile;
        const QString dir = profile.path();
        auto db = LocalDatabase::openNow(dir);
        LocalDatabase::Entries entries;
        const std::string big(70000, 'x');
        for (int i = 0; i < 30; ++i) {
            Record r = device(i);
            if (i % 7 == 0) r["blob"] = big;
            entries.emplace_back(key(i), r);
        }
        runTask(db->putAll(entries));
        runTask(db->remove({key(1), key(8)}));
        runTask(db->compact());
        db.reset();
        auto again = LocalDatabase::openNow(dir);
        // The schema marker and 30 records make 31, less the two removed.
        QCOMPARE(again->liveCount(), 29);
        // Record 14 lies behind both gaps, so its bytes have moved; a wrong offset or a piece lost
        // in copying would show here or in the checksum pass below.
        QCOMPARE(again->get(key(14))->at("blob").get<std::string>().size(), big.size());
        QVERIFY(BoxFile::read(BoxFile::readFile(dataFile(dir))).complete);
    }

    void aFailedWriteRollsBackAndTheNextQueuedWriteSucceeds() {
        corvana::testing::TempProfile profile;
        const QString dir = profile.path();
        auto db = LocalDatabase::openNow(dir);
        runTask(db->put(key(1), device(1)));
        const QByteArray before = BoxFile::readFile(dataFile(dir));
        int ticks = 0;
        db->changes(QString(), this, [&] { ++ticks; });

        // The file-size limit makes the kernel refuse the append part-way through.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit original{};
        getrlimit(RLIMIT_FSIZE, &original);
        rlimit tight = original;
        // Leaves room for 50 more bytes, while the frame to come carries a 500-character text. The
        // append therefore starts and then fails, leaving a partial frame that has to be removed.
        tight.rlim_cur = rlim_t(before.size() + 50);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);

        Record large = device(2);
        large["notes"] = std::string(500, 'n');
        auto first = db->write([&]() -> QCoro::Task<> {
            // A put inside a write body runs as part of that write. If it queued up behind it,
            // each would wait for the other forever.
            co_await db->put(key(1), large);
        });
        auto second = db->write([&]() -> QCoro::Task<int> {
            // The limit is lifted inside the second body, which runs after the first has failed.
            // Lifting it earlier would let the large write succeed.
            setrlimit(RLIMIT_FSIZE, &original);
            co_await db->put(key(3), device(3));
            co_return 7;
        });
        QVERIFY(!errorOf([&] { runTask(std::move(first)); }).isEmpty());
        QCOMPARE(runTask(std::move(second)), 7);
        setrlimit(RLIMIT_FSIZE, &original);

        // The failed overwrite must leave no trace in memory either: the old value is still
        // returned, nothing counts as superseded, and the single notice comes from key(3).
        QCOMPARE(db->get(key(1))->at("n").get<int>(), 1);
        QCOMPARE(db->supersededCount(), 0);
        QCOMPARE(ticks, 1);
        const QByteArray after = BoxFile::readFile(dataFile(dir));
        QVERIFY(after.startsWith(before));
        const auto contents = BoxFile::read(after);
        QVERIFY(contents.complete);
        QCOMPARE(contents.frames.back().key, key(3));
        // The next frame starts exactly where the file ended before the failure, which proves that
        // the partial append was cut off.
        QCOMPARE(contents.frames.back().offset, qint64(before.size()));
    }

    // Four operations are requested before any is awaited. The first sleeps for 30 ms, so later
    // bodies would overtake it if the queue did not hold them back. The second fails, and its
    // error must reach its own caller without stopping the third.
    void queuedWritesRunInCallOrder() {
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path());
        QStringList log;
        auto slow = db->write([&]() -> QCoro::Task<> {
            log << "a-start";
            co_await corvana::testing::sleep(std::chrono::milliseconds(30));
            log << "a-end";
        });
        auto failing = db->write([&]() -> QCoro::Task<> {
            log << "b";
            throw std::runtime_error("b failed");
            // Never reached, but the keyword makes the lambda a coroutine. Without it the
            // exception would leave the call itself instead of being delivered through the task.
            co_return;
        });
        auto last = db->write([&]() -> QCoro::Task<> {
            log << "c";
            co_return;
        });
        // The close takes its place in the queue too. Were it to act at once, the writes requested
        // before it would find the database closed.
        auto closing = db->close();
        runTask(std::move(slow));
        QCOMPARE(errorOf([&] { runTask(std::move(failing)); }), QStringLiteral("b failed"));
        runTask(std::move(last));
        runTask(std::move(closing));
        QCOMPARE(log, (QStringList{"a-start", "a-end", "b", "c"}));
        QVERIFY(!db->isOpen());
    }

    void aSecondOpenFailsWhileTheFirstHoldsTheLock() {
        corvana::testing::TempProfile profile;
        auto first = LocalDatabase::openNow(profile.path());
        const QByteArray data = BoxFile::readFile(dataFile(profile.path()));
        // The lock also holds against a second open within the same process. The refused attempt
        // must not delete the lock file on its way out, since that belongs to the first database.
        QVERIFY(!errorOf([&] { LocalDatabase::openNow(profile.path()); }).isEmpty());
        QVERIFY(QFileInfo::exists(LocalDatabase::lockFilePath(profile.path())));
        QCOMPARE(BoxFile::readFile(dataFile(profile.path())), data);
        runTask(first->put(key(1), device(1))); // the first copy is undisturbed
        runTask(first->close());
        auto second = LocalDatabase::openNow(profile.path());
        QVERIFY(second->get(key(1)).has_value());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The include below brings in the
// moc output, which a Q_OBJECT class defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TestLocalDatabase)
#include "tst_local_database.moc"
