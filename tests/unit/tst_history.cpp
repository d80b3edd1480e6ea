#include "models/connection_history.h"
#include "models/format_error.h"
#include "models/record_format.h"
#include "platform/async/user_error.h"
#include "services/records/address_book_repository.h"
#include "services/records/history_recorder.h"
#include "services/records/history_repository.h"
#include "services/records/local_database.h"
#include "task_runner.h"
#include "temp_profile.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <ctime>

Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(corvana::SessionOutcome)

using namespace corvana;
using corvana::testing::runTask;
using Json = nlohmann::ordered_json;
using Phase = SessionPhase;
using Role = SessionRole;

namespace {

const QString scopeA = QString(64, QLatin1Char('a'));
const QString scopeB = QString(64, QLatin1Char('b'));
constexpr qint64 day = 24LL * 3600 * 1000000;

UtcInstant at(const char* iso) { return UtcInstant::parseIso(QString::fromLatin1(iso)); }

HistoryEntry entry(const QString& id, const QString& peer, UtcInstant started, const QString& scope = scopeA,
                   SessionOutcome outcome = SessionOutcome::completed, qint64 duration = 5) {
    return HistoryEntry(id, peer, scope, std::nullopt, SessionDirection::outgoing, started, duration,
                        ConnectionRoute::direct, outcome);
}

QString errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const corvana::FormatError& e) {
        return e.message();
    } catch (const UserError& e) {
        return e.message();
    } catch (const std::invalid_argument& e) {
        return QStringLiteral("invalid argument");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

QStringList ids(const std::vector<HistoryEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.id();
    return out;
}

SessionState state(Phase phase, const QString& session = QStringLiteral("s1"), Role role = Role::viewer,
                         const QString& message = {}, bool isError = false) {
    SessionState s;
    s.phase = phase;
    if (phase != Phase::idle) {
        s.sessionId = session;
        s.peerId = QStringLiteral("123456789");
        s.role = role;
    }
    s.message = message;
    s.isError = isError;
    return s;
}

// A recorder over real repositories in a temporary profile, with a hand-driven clock.
struct RecorderRig {
    corvana::testing::TempProfile profile;
    std::unique_ptr<LocalDatabase> db = LocalDatabase::openNow(profile.path());
    UtcInstant now = at("2024-05-01T09:30:00.000Z");
    qint64 steady = 0;
    int randomCalls = 0;
    std::optional<int> retention = 90;
    // When set, reaching the history repository fails with it.
    std::function<void()> unreachable;
    HistoryRepository history{*db, [this] { return now; }};
    AddressBookRepository addressBook{*db};
    HistoryRecorder recorder{HistoryRecorder::Dependencies{
        [this]() -> QCoro::Task<HistoryRepository*> {
            if (unreachable) unreachable();
            co_return &history;
        },
        [this]() -> QCoro::Task<AddressBookRepository*> { co_return &addressBook; },
        [this] { return retention; },
        [this] { return now; },
        [this] { return steady; },
        [this](int n) { return QByteArray(n, char(++randomCalls)); },
    }};
};

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void jsonFormAndReadingRules_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        QTest::newRow("valid") << QString() << QString();
        QTest::newRow("fractional duration") << R"({"durationSeconds":1.5})" << "Invalid history record";
        QTest::newRow("negative duration") << R"({"durationSeconds":-1})" << "Invalid history record";
        QTest::newRow("id 129") << QStringLiteral(R"({"id":"%1"})").arg(QString(129, QLatin1Char('i'))) << "Invalid history record";
        QTest::newRow("alias 81") << QStringLiteral(R"({"alias":"%1"})").arg(QString(81, QLatin1Char('a'))) << "Invalid history record";
        QTest::newRow("alias number") << R"({"alias":5})" << "Invalid history record";
        QTest::newRow("version 2") << R"({"schemaVersion":2})" << "Invalid history record";
        QTest::newRow("bad peer") << R"({"peerId":"023456789"})" << "Invalid history record";
        QTest::newRow("grouped peer") << R"({"peerId":"123 456 789"})" << QString();
        QTest::newRow("upper-case scope") << QStringLiteral(R"({"serverKey":"%1"})").arg(QString(64, QLatin1Char('A'))) << "Invalid history record";
        QTest::newRow("unknown outcome") << R"({"outcome":"great"})" << "invalid argument";
        QTest::newRow("unknown route") << R"({"route":"carrier pigeon"})" << "invalid argument";
        QTest::newRow("bad date") << R"({"startedAt":"soon"})" << "Invalid date format";
        QTest::newRow("date with a line feed") << R"({"startedAt":"2024-05-01T09:30:00.000Z\n"})" << "Invalid date format";
        QTest::newRow("scope with a line feed") << QStringLiteral(R"({"serverKey":"%1\n"})").arg(QString(64, QLatin1Char('a'))) << "Invalid history record";
        QTest::newRow("unknown keys") << R"({"extra":true})" << QString();
    }
    void jsonFormAndReadingRules() {
        QFETCH(QString, change);
        QFETCH(QString, error);
        const HistoryEntry base(QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("123456789"), scopeA,
                                QStringLiteral("Office"), SessionDirection::incoming, at("2024-05-01T09:30:00.000Z"),
                                86400, ConnectionRoute::relayed, SessionOutcome::wrongPassword);
        Json json = base.toJson();
        QCOMPARE(QString::fromStdString(json.dump()),
                 QStringLiteral(R"({"schemaVersion":1,"id":"0123456789abcdef0123456789abcdef","peerId":"123456789","serverKey":"%1","alias":"Office","direction":"incoming","startedAt":"2024-05-01T09:30:00.000Z","durationSeconds":86400,"route":"relayed","outcome":"wrongPassword"})")
                     .arg(scopeA));
        if (!change.isEmpty()) json.update(Json::parse(change.toStdString()));
        if (error.isEmpty()) {
            const HistoryEntry read = HistoryEntry::fromJson(json);
            QCOMPARE(read.peerId(), QStringLiteral("123456789"));
            QCOMPARE(read.durationSeconds(), qint64(86400));
        } else {
            QCOMPARE(errorOf([&] { HistoryEntry::fromJson(json); }), error);
        }
    }

    void listIsNewestFirstPerScopeAndRenameRewritesOneDevice() {
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path());
        HistoryRepository repo(*db);
        runTask(repo.record(entry("old", "123456789", at("2024-01-01T00:00:00Z"))));
        runTask(repo.record(entry("new", "123456789", at("2024-03-01T00:00:00Z"))));
        runTask(repo.record(entry("mid", "987654321", at("2024-02-01T00:00:00Z"))));
        runTask(repo.record(entry("other", "123456789", at("2024-04-01T00:00:00Z"), scopeB)));
        QCOMPARE(ids(repo.list(scopeA)), (QStringList{"new", "mid", "old"}));
        QCOMPARE(ids(repo.list()), (QStringList{"other", "new", "mid", "old"}));

        int ticks = 0;
        db->changes(QStringLiteral("history:"), this, [&] { ++ticks; });
        runTask(repo.rename(scopeA, QStringLiteral("123456789"), QStringLiteral("  Office  ")));
        QCOMPARE(ticks, 2);
        for (const auto& e : repo.list()) {
            const bool renamed = e.serverKey() == scopeA && e.peerId() == QStringLiteral("123456789");
            QCOMPARE(e.alias(), renamed ? std::optional<QString>(QStringLiteral("Office")) : std::nullopt);
        }
        runTask(repo.rename(scopeA, QStringLiteral("123456789"), QStringLiteral("   ")));
        QVERIFY(!repo.list(scopeA).front().alias());
        const QString tooLong = QLatin1Char(' ') + QString(81, QLatin1Char('x'));
        QCOMPARE(errorOf([&] { runTask(repo.rename(scopeA, QStringLiteral("123456789"), tooLong)); }),
                 QStringLiteral("Alias is too long"));
        // 80 characters with spaces around them are trimmed first and fit.
        runTask(repo.rename(scopeA, QStringLiteral("123456789"), QLatin1Char(' ') + QString(80, QLatin1Char('x')) + QLatin1Char(' ')));
        QCOMPARE(repo.list(scopeA).front().alias()->size(), 80);

        Json broken = entry("bad", "123456789", at("2024-01-01T00:00:00Z")).toJson();
        broken["durationSeconds"] = 1.5;
        runTask(db->put(QStringLiteral("history:") + scopeA + QStringLiteral(":bad"), broken));
        QCOMPARE(errorOf([&] { repo.list(scopeA); }), QStringLiteral("Invalid history record"));
        QCOMPARE(ids(repo.list(scopeB)), QStringList{"other"});
    }

    void pruneByRetentionAcrossScopes_data() {
        QTest::addColumn<std::optional<int>>("retention");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QString>("error");
        const QStringList all{"a-1d", "b-29d", "a-31d", "b-89d", "a-91d"};
        QTest::newRow("keep forever") << std::optional<int>() << all << QString();
        QTest::newRow("30 days") << std::optional<int>(30) << QStringList{"a-1d", "b-29d"} << QString();
        QTest::newRow("90 days") << std::optional<int>(90) << QStringList{"a-1d", "b-29d", "a-31d", "b-89d"} << QString();
        QTest::newRow("45 days") << std::optional<int>(45) << all << QStringLiteral("invalid argument");
        QTest::newRow("0 days") << std::optional<int>(0) << all << QStringLiteral("invalid argument");
    }
    void pruneByRetentionAcrossScopes() {
        QFETCH(std::optional<int>, retention);
        QFETCH(QStringList, kept);
        QFETCH(QString, error);
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path());
        const UtcInstant now = at("2024-05-01T12:00:00Z");
        HistoryRepository repo(*db, [now] { return now; });
        const std::vector<std::pair<QString, int>> ages{{"a-1d", 1}, {"b-29d", 29}, {"a-31d", 31}, {"b-89d", 89}, {"a-91d", 91}};
        for (const auto& [id, days] : ages) {
            const QString scope = id.startsWith(QLatin1Char('a')) ? scopeA : scopeB;
            runTask(repo.record(entry(id, "123456789", now.plusMicroseconds(-days * day), scope)));
        }
        QCOMPARE(errorOf([&] { runTask(repo.prune(retention)); }), error);
        QCOMPARE(ids(repo.list()), kept);
        if (kept.size() < int(ages.size())) QCOMPARE(db->supersededCount(), 0); // compacted
    }

    void pruneAtTheExactBoundaryKeepsTheEntry() {
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path());
        const UtcInstant now = at("2024-05-01T12:00:00Z");
        HistoryRepository repo(*db, [now] { return now; });
        runTask(repo.record(entry("edge", "123456789", now.plusMicroseconds(-30 * day))));
        runTask(repo.record(entry("past", "123456789", now.plusMicroseconds(-30 * day - 1000))));
        const qint64 size = QFileInfo(LocalDatabase::dataFilePath(profile.path())).size();
        runTask(repo.prune(30));
        QCOMPARE(ids(repo.list()), QStringList{"edge"});
        QVERIFY(QFileInfo(LocalDatabase::dataFilePath(profile.path())).size() < size);
    }

    void clearRemovesEveryScopeAndCompacts() {
        corvana::testing::TempProfile profile;
        auto db = LocalDatabase::openNow(profile.path());
        HistoryRepository repo(*db);
        runTask(repo.record(entry("1", "123456789", at("2024-01-01T00:00:00Z"))));
        runTask(repo.record(entry("2", "123456789", at("2024-01-01T00:00:00Z"), scopeB)));
        runTask(repo.clear());
        QVERIFY(repo.list().empty());
        QCOMPARE(QFileInfo(LocalDatabase::dataFilePath(profile.path())).size(), 32);
    }

    void classification_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<SessionOutcome>("outcome");
        QTest::newRow("wrong password") << "The session password is incorrect. Check it with the host and try again." << true << false << SessionOutcome::wrongPassword;
        QTest::newRow("host rejected") << "The host rejected your connection request." << true << false << SessionOutcome::declined;
        QTest::newRow("you rejected") << "You rejected the incoming connection." << false << false << SessionOutcome::declined;
        QTest::newRow("declined even after connecting") << "Declined" << false << true << SessionOutcome::declined;
        QTest::newRow("cancelled") << "The request was CANCELLED." << false << false << SessionOutcome::declined;
        QTest::newRow("error flag") << "Something broke." << true << true << SessionOutcome::failed;
        QTest::newRow("never connected") << "Session ended." << false << false << SessionOutcome::failed;
        QTest::newRow("went offline") << "The other device went offline." << false << true << SessionOutcome::failed;
        QTest::newRow("connection lost") << "Connection lost." << false << true << SessionOutcome::failed;
        QTest::newRow("timed out") << "The request timed out." << false << true << SessionOutcome::failed;
        QTest::newRow("plain end") << "The session ended." << false << true << SessionOutcome::completed;
    }
    void classification() {
        QFETCH(QString, message);
        QFETCH(bool, isError);
        QFETCH(bool, connected);
        QFETCH(SessionOutcome, outcome);
        QCOMPARE(enumName(classifyOutcome(message, isError, connected)), enumName(outcome));
    }

    void aRejectedViewerAttemptIsRecordedWithoutTouchingTheAddressBook() {
        RecorderRig rig;
        runTask(rig.addressBook.save(SavedDevice(QStringLiteral("123456789"), scopeA, QStringLiteral("Office"))));
        QSignalSpy spy(&rig.recorder, &HistoryRecorder::changed);
        rig.recorder.observe(state(Phase::requesting), scopeA);
        rig.recorder.observeRoute(std::nullopt);
        rig.steady += 5000000;
        rig.recorder.observe(state(Phase::idle, {}, Role::viewer, "The host rejected your connection request.", true), scopeA);
        runTask(rig.recorder.pendingWrites());
        QCOMPARE(spy.count(), 1);
        const auto list = rig.history.list(scopeA);
        QCOMPARE(list.size(), std::size_t(1));
        const HistoryEntry& e = list.front();
        QVERIFY(e.direction() == SessionDirection::outgoing);
        QCOMPARE(enumName(e.outcome()), QStringLiteral("declined"));
        QCOMPARE(e.durationSeconds(), qint64(0));
        QCOMPARE(enumName(e.route()), QStringLiteral("unknown"));
        QCOMPARE(e.alias(), std::optional<QString>(QStringLiteral("Office")));
        QCOMPARE(e.id(), QStringLiteral("01").repeated(16));
        QCOMPARE(e.startedAt(), rig.now);
        QVERIFY(!rig.addressBook.list(scopeA).front().lastConnected());
        QCOMPARE(*rig.recorder.lastEntry(), e.renamed(std::nullopt));
    }

    void aConnectedHostSessionIsTimedRoutedAndMarksTheDevice() {
        RecorderRig rig;
        runTask(rig.addressBook.save(SavedDevice(QStringLiteral("123456789"), scopeA, QStringLiteral("Office"))));
        QSignalSpy spy(&rig.recorder, &HistoryRecorder::changed);
        const UtcInstant started = rig.now;
        rig.recorder.observe(state(Phase::awaitingApproval, "s1", Role::host), scopeA);
        rig.steady += 3000000;
        rig.now = rig.now.plusMicroseconds(3000000);
        rig.recorder.observe(state(Phase::connected, "s1", Role::host), scopeA);
        QCOMPARE(spy.count(), 1);
        rig.recorder.observeRoute(false);
        rig.recorder.observeRoute(true);
        rig.recorder.observeRoute(std::nullopt); // unknown keeps the last known route
        rig.steady += 61999999;
        QCOMPARE(rig.recorder.connectedDuration(), std::chrono::microseconds(61999999));
        rig.recorder.observe(state(Phase::disconnecting, "s1", Role::host), scopeA); // ignored
        rig.recorder.observe(state(Phase::idle, {}, Role::host, "The session ended."), scopeA);
        runTask(rig.recorder.pendingWrites());
        const HistoryEntry e = rig.history.list(scopeA).front();
        QVERIFY(e.direction() == SessionDirection::incoming);
        QCOMPARE(enumName(e.outcome()), QStringLiteral("completed"));
        QCOMPARE(e.durationSeconds(), qint64(61));
        QCOMPARE(enumName(e.route()), QStringLiteral("relayed"));
        QCOMPARE(e.startedAt(), started);
        QCOMPARE(rig.addressBook.list(scopeA).front().lastConnected(), std::optional<UtcInstant>(started));
        QCOMPARE(rig.recorder.connectedDuration(), std::chrono::microseconds(61000000));
    }

    void aNewSessionIdFinishesTheOpenAttemptAsFailed() {
        RecorderRig rig;
        rig.recorder.observe(state(Phase::requesting, "s1"), scopeA);
        rig.recorder.observe(state(Phase::connected, "s1"), scopeA);
        rig.steady += 2000000;
        rig.recorder.observe(state(Phase::requesting, "s2"), scopeA);
        QVERIFY(rig.recorder.hasAttempt());
        rig.recorder.observe(state(Phase::idle, {}, Role::viewer, "The host rejected your connection request.", true), scopeA);
        runTask(rig.recorder.pendingWrites());
        const auto list = rig.history.list(scopeA);
        QCOMPARE(list.size(), std::size_t(2));
        QStringList outcomes;
        for (const auto& e : list) outcomes << enumName(e.outcome()) + QLatin1Char('/') + QString::number(e.durationSeconds());
        outcomes.sort();
        QCOMPARE(outcomes, (QStringList{"declined/0", "failed/2"}));
        QVERIFY(list[0].id() != list[1].id());
    }

    void statesWithoutAnAttemptOrIdentityRecordNothing() {
        RecorderRig rig;
        rig.recorder.observe(state(Phase::idle), scopeA);
        SessionState anonymous = state(Phase::requesting);
        anonymous.peerId.reset();
        rig.recorder.observe(anonymous, scopeA);
        rig.recorder.observe(state(Phase::disconnecting), scopeA);
        QVERIFY(!rig.recorder.hasAttempt());
        runTask(rig.recorder.pendingWrites());
        QVERIFY(rig.history.list().empty());
        rig.recorder.dispose();
        rig.recorder.observe(state(Phase::requesting), scopeA);
        QVERIFY(!rig.recorder.hasAttempt());
    }

    void aFailedWriteIsReportedAndTheNextSessionIsStillRecorded() {
        RecorderRig rig;
        Json broken = SavedDevice(QStringLiteral("123456789"), scopeA, QStringLiteral("x")).toJson();
        broken["favorite"] = nullptr;
        runTask(rig.db->put(QStringLiteral("device:") + scopeA + QStringLiteral(":123456789"), broken));
        QSignalSpy spy(&rig.recorder, &HistoryRecorder::changed);
        rig.recorder.observe(state(Phase::requesting, "s1"), scopeA);
        rig.recorder.observe(state(Phase::connected, "s1"), scopeA);
        rig.recorder.observe(state(Phase::idle, {}, Role::viewer, "The session ended."), scopeA);
        runTask(rig.recorder.pendingWrites());
        QCOMPARE(spy.count(), 3); // connected, entry, failed mark-connected
        // The entry itself is kept, without a name.
        QCOMPARE(rig.history.list(scopeA).size(), std::size_t(1));
        rig.retention = 45;
        rig.recorder.observe(state(Phase::requesting, "s2"), scopeA);
        rig.recorder.observe(state(Phase::idle, {}, Role::viewer, "Cancelled."), scopeA);
        runTask(rig.recorder.pendingWrites());
        QCOMPARE(rig.history.list(scopeA).size(), std::size_t(2));
        QCOMPARE(spy.count(), 5); // entry, failed prune
    }

    void anUnreachableHistoryIsReportedWhateverItThrows_data() {
        QTest::addColumn<bool>("standard");
        QTest::newRow("standard exception") << true;
        QTest::newRow("anything else") << false;
    }
    void anUnreachableHistoryIsReportedWhateverItThrows() {
        QFETCH(bool, standard);
        RecorderRig rig;
        rig.unreachable = [standard] {
            if (standard) throw std::runtime_error("database closed");
            throw 42;
        };
        QSignalSpy spy(&rig.recorder, &HistoryRecorder::changed);
        rig.recorder.observe(state(Phase::requesting, "s1"), scopeA);
        rig.recorder.observe(state(Phase::idle, {}, Role::viewer, "Cancelled."), scopeA);
        runTask(rig.recorder.pendingWrites());
        QCOMPARE(spy.count(), 2); // entry, failed write
        rig.unreachable = nullptr;
        rig.recorder.observe(state(Phase::requesting, "s2"), scopeA);
        rig.recorder.observe(state(Phase::idle, {}, Role::viewer, "Cancelled."), scopeA);
        runTask(rig.recorder.pendingWrites());
        QCOMPARE(rig.history.list(scopeA).size(), std::size_t(1));
    }

    void recorderPrunesWithTheCurrentRetention() {
        RecorderRig rig;
        runTask(rig.history.record(entry("ancient", "123456789", rig.now.plusMicroseconds(-40 * day), scopeB)));
        rig.retention.reset();
        runTask(rig.recorder.prune());
        QCOMPARE(rig.history.list().size(), std::size_t(1));
        rig.retention = 30;
        runTask(rig.recorder.prune());
        QVERIFY(rig.history.list().empty());
    }

    void previousConnectionCount() {
        const UtcInstant t = at("2024-05-01T00:00:00Z");
        const std::vector<HistoryEntry> list{
            entry("1", "123456789", t, scopeA, SessionOutcome::completed, 0),
            entry("2", "123456789", t, scopeA, SessionOutcome::declined, 0),
            entry("3", "123456789", t, scopeA, SessionOutcome::failed, 0),
            entry("4", "123456789", t, scopeA, SessionOutcome::wrongPassword, 0),
            entry("5", "123456789", t, scopeA, SessionOutcome::failed, 1),
            entry("6", "987654321", t, scopeA, SessionOutcome::completed, 10),
        };
        QCOMPARE(corvana::previousConnectionCount(list, QStringLiteral("123456789")), 2);
    }

    void formats_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "00:00";
        QTest::newRow("59") << qint64(59) << "00:59";
        QTest::newRow("3599") << qint64(3599) << "59:59";
        QTest::newRow("3600") << qint64(3600) << "01:00:00";
        QTest::newRow("3725") << qint64(3725) << "01:02:05";
        QTest::newRow("100 hours") << qint64(360000) << "100:00:00";
    }
    void formats() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(RecordFormat::duration(seconds), text);
    }

    void localDatesTimesAndDays() {
        // Europe/Berlin is two hours ahead of UTC in May.
        const UtcInstant instant = at("2024-05-01T22:30:00Z");
        QCOMPARE(RecordFormat::date(instant), QStringLiteral("2024-05-02"));
        QCOMPARE(RecordFormat::time(instant), QStringLiteral("00:30"));
        QCOMPARE(RecordFormat::date(at("0999-01-01T12:00:00Z")), QStringLiteral("999-01-01"));
        const QDateTime now = QDateTime(QDate(2024, 5, 2), QTime(10, 0), Qt::LocalTime);
        QCOMPARE(RecordFormat::day(UtcInstant::fromDateTime(QDateTime(QDate(2024, 5, 2), QTime(0, 0), Qt::LocalTime)), now), QStringLiteral("Today"));
        QCOMPARE(RecordFormat::day(UtcInstant::fromDateTime(QDateTime(QDate(2024, 5, 3), QTime(9, 0), Qt::LocalTime)), now), QStringLiteral("Today"));
        QCOMPARE(RecordFormat::day(UtcInstant::fromDateTime(QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59), Qt::LocalTime)), now), QStringLiteral("Yesterday"));
        QCOMPARE(RecordFormat::day(UtcInstant::fromDateTime(QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::LocalTime)), now), QStringLiteral("Yesterday"));
        QCOMPARE(RecordFormat::day(UtcInstant::fromDateTime(QDateTime(QDate(2024, 4, 30), QTime(23, 59, 59), Qt::LocalTime)), now), QStringLiteral("Earlier"));
    }

    void isoTimesKeepMicrosecondsAndReadOffsets() {
        QCOMPARE(at("2024-05-01T09:30:00.123456Z").toIsoString(), QStringLiteral("2024-05-01T09:30:00.123456Z"));
        QCOMPARE(at("2024-05-01T09:30:00.120Z").toIsoString(), QStringLiteral("2024-05-01T09:30:00.120Z"));
        QCOMPARE(at("2024-05-01T11:30:00+02:00").toIsoString(), QStringLiteral("2024-05-01T09:30:00.000Z"));
        QCOMPARE(at("2024-05-01T11:30:00").toIsoString(), QStringLiteral("2024-05-01T09:30:00.000Z")); // local
        QCOMPARE(at("1969-12-31T23:59:59.999999Z").toIsoString(), QStringLiteral("1969-12-31T23:59:59.999999Z"));
        QCOMPARE(errorOf([] { at("2024-13-01T00:00:00Z"); }), QStringLiteral("Invalid date format"));
    }
};

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
