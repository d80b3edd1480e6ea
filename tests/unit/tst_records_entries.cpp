#include "models/connection_history.h"
#include "models/session_state.h"
#include "platform/storage/json_file_preferences_store.h"
#include "providers/app_container.h"
#include "providers/records_entries.h"
#include "services/records/address_book_repository.h"
#include "services/records/diagnostics_service.h"
#include "services/records/history_recorder.h"
#include "services/records/history_repository.h"
#include "services/records/local_database.h"
#include "services/records/record_lists.h"
#include "services/records/ui_event_log.h"
#include "services/records/ui_preferences_controller.h"
#include "task_runner.h"
#include "temp_profile.h"

#include <QFileInfo>
#include <QTest>

using namespace corvana;
using corvana::testing::runTask;
using corvana::testing::waitUntil;

class TestRecordsEntries : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theDatabaseOpensOnceInTheApplicationDataDirectory() {
        corvana::testing::TempProfile profile;
        AppContainer container(profile.platformServices());
        LocalDatabase* db = runTask(container.localDatabaseProvider());
        QCOMPARE(runTask(container.localDatabaseProvider()), db);
        QCOMPARE(db->directory(), profile.path());
        QCOMPARE(QFileInfo(LocalDatabase::dataFilePath(profile.path())).size(), 32);
        QVERIFY(runTask(container.addressBookRepositoryProvider()) != nullptr);
        QCOMPARE(runTask(container.historyRepositoryProvider()), runTask(container.historyRepositoryProvider()));
        QCOMPARE(&container.uiEventLogProvider(), &container.uiEventLogProvider());
        QCOMPARE(&container.addressBookFilesProvider(), &container.addressBookFilesProvider());
        QVERIFY(!runTask(container.packageInfoProvider()).version.isEmpty());
        container.dispose();
        QVERIFY(waitUntil([&] { return !QFileInfo::exists(LocalDatabase::lockFilePath(profile.path())); }));
    }

    void quittingWritesPendingHistoryThenReleasesEverything() {
        corvana::testing::TempProfile profile;
        {
            AppContainer container(profile.platformServices());
            container.startServices();
            HistoryRecorder& recorder = container.historyRecorderProvider();
            SessionState attempt = SessionState::initial();
            attempt.phase = SessionPhase::requesting;
            attempt.role = SessionRole::viewer;
            attempt.sessionId = QStringLiteral("0123456789abcdef0123456789abcdef");
            attempt.peerId = QStringLiteral("123456789");
            recorder.observe(attempt, container.serverScopeProvider());
            recorder.observe(SessionState::initial().withMessage(QStringLiteral("Cancelled.")),
                             container.serverScopeProvider());
            runTask(container.shutdown());
            // Everything is let go: the database is closed, so another copy may open it.
            QVERIFY(waitUntil([&] { return !QFileInfo::exists(LocalDatabase::lockFilePath(profile.path())); }));
            runTask(container.shutdown()); // a second quit does nothing
        }
        auto db = LocalDatabase::openNow(profile.path());
        const auto entries = HistoryRepository(*db).list();
        QCOMPARE(entries.size(), std::size_t(1));
        QCOMPARE(entries.front().peerId(), QStringLiteral("123456789"));
    }

    void listsFailWhileTheDatabaseIsHeldAndRecoverAfterRetry() {
        corvana::testing::TempProfile profile;
        auto other = LocalDatabase::openNow(profile.path()); // another running copy holds the lock
        AppContainer container(profile.platformServices());
        AddressBookList& devices = container.addressBookListProvider();
        HistoryList& history = container.historyListProvider();
        QVERIFY(waitUntil([&] { return devices.state().status() == RecordList<SavedDevice>::Status::failed; }));
        QVERIFY(waitUntil([&] { return history.state().status() == RecordList<HistoryEntry>::Status::failed; }));
        QVERIFY_THROWS_EXCEPTION(std::exception, runTask(container.localDatabaseProvider()));

        runTask(other->close());
        other.reset();
        runTask(container.invalidateLocalDatabaseProvider());
        QVERIFY(waitUntil([&] { return devices.state().isAvailable() && history.state().isAvailable(); }));
        AddressBookRepository* repo = runTask(container.addressBookRepositoryProvider());
        runTask(repo->save(SavedDevice(QStringLiteral("123456789"), container.serverScopeProvider(), QStringLiteral("Office"))));
        QCOMPARE(devices.state().value()->size(), std::size_t(1));

        // Retry closes the open database and opens it again; the list follows the new one.
        LocalDatabase* before = runTask(container.localDatabaseProvider());
        Q_UNUSED(before);
        runTask(container.invalidateLocalDatabaseProvider());
        QVERIFY(waitUntil([&] { return devices.state().isAvailable(); }));
        QCOMPARE(devices.state().value()->size(), std::size_t(1));
        QVERIFY(runTask(container.localDatabaseProvider())->isOpen());
    }

    void theEventLogFollowsTheSignalingState() {
        corvana::testing::TempProfile profile;
        AppContainer container(profile.platformServices());
        UiEventLog& log = container.uiEventLogProvider();
        QVERIFY(waitUntil([&] { return !log.events().isEmpty(); }));
        QVERIFY(log.events().first().startsWith(QStringLiteral("signaling.")));
        container.dispose();
    }

    void preferencesDriveTheEventLogAndHistoryPruning() {
        corvana::testing::TempProfile profile;
        JsonFilePreferencesStore prefs(profile.preferencesFile());
        runTask(prefs.setString(QStringLiteral("corvana.ui.v1"),
                                QStringLiteral(R"({"schemaVersion":1,"theme":"dark","startMinimized":false,"retentionDays":30,"logLevel":"info"})")));
        {
            auto db = LocalDatabase::openNow(profile.path());
            HistoryRepository repo(*db);
            runTask(repo.record(HistoryEntry(QStringLiteral("old"), QStringLiteral("123456789"), QString(64, QLatin1Char('c')),
                                             std::nullopt, SessionDirection::outgoing,
                                             UtcInstant::now().plusMicroseconds(-40LL * 24 * 3600 * 1000000), 3,
                                             ConnectionRoute::direct, SessionOutcome::completed)));
            runTask(db->close());
        }
        AppContainer container(profile.platformServices());
        UiEventLog& log = container.uiEventLogProvider();
        QVERIFY(waitUntil([&] { return log.level() == QStringLiteral("info"); }));

        HistoryRecorder& recorder = container.historyRecorderProvider();
        HistoryRepository* history = runTask(container.historyRepositoryProvider());
        QVERIFY(waitUntil([&] { return history->list().empty(); }));

        runTask(container.uiPreferencesProvider().editPreferences(
            [](const UiPreferences& p) { return p.copyWith(std::nullopt, std::nullopt, std::nullopt, QStringLiteral("error")); }));
        QCOMPARE(log.level(), QStringLiteral("error"));

        // A session recorded through the container's recorder reaches the database.
        SessionState state;
        state.phase = SessionPhase::requesting;
        state.sessionId = QStringLiteral("s");
        state.peerId = QStringLiteral("987654321");
        state.role = SessionRole::viewer;
        recorder.observe(state, container.serverScopeProvider());
        SessionState ended;
        ended.message = QStringLiteral("Cancelled.");
        recorder.observe(ended, container.serverScopeProvider());
        runTask(recorder.pendingWrites());
        QCOMPARE(history->list(container.serverScopeProvider()).size(), std::size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestRecordsEntries)
#include "tst_records_entries.moc"
