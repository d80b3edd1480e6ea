// The Settings view model over real stores in a temporary profile: what each control shows,
// what each change stores, and the launch-at-login switch's one-change-at-a-time rule.
#include "features/settings/diagnostics_sources.h"
#include "features/settings/launch_at_login.h"
#include "features/settings/settings_view_model.h"
#include "platform/async/completion.h"
#include "platform/clipboard.h"
#include "platform/storage/json_file_preferences_store.h"
#include "models/app_settings.h"
#include "providers/app_container.h"
#include "providers/records_entries.h"
#include "services/records/address_book_repository.h"
#include "services/records/history_recorder.h"
#include "services/records/history_repository.h"
#include "services/records/ui_event_log.h"
#include "services/records/ui_preferences_controller.h"
#include "services/signaling/signaling_controller.h"
#include "task_runner.h"
#include "temp_profile.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace corvana;
using corvana::testing::runTask;
using corvana::testing::waitUntil;

namespace {

// Scopes are 64 characters long. The record services are told that scopeA is the current one, so
// entries under scopeB show whether an action reaches beyond it.
const QString scopeA = QString(64, QLatin1Char('a'));
const QString scopeB = QString(64, QLatin1Char('b'));
// Tests seed and read back the record under this key. It has to equal the key the preferences code
// uses, or seeded values would go unnoticed and storedText() would stay empty.
const QString prefsKey = QStringLiteral("corvana.ui.v1");

// The real preferences file, whose writes can be made to fail.
class FailablePreferences final : public PreferencesStore {
public:
    explicit FailablePreferences(QString path) : m_file(std::move(path)) {}
    // Looked up on each setString call, so a test can load normally and turn failures on
    // afterwards. Reads, setStringList and remove ignore it.
    bool failWrites = false;
    QCoro::Task<std::optional<QString>> getString(QString key) override { return m_file.getString(key); }
    QCoro::Task<std::optional<QStringList>> getStringList(QString key) override { return m_file.getStringList(key); }
    QCoro::Task<> setString(QString key, QString value) override {
        if (failWrites) return refuse();
        return m_file.setString(key, value);
    }
    QCoro::Task<> setStringList(QString key, QStringList value) override { return m_file.setStringList(key, value); }
    QCoro::Task<> remove(QString key) override { return m_file.remove(key); }

private:
    // The co_return after the throw is what makes this a coroutine. The exception is therefore
    // kept in the returned task and appears when that is awaited, as with a real failed write,
    // instead of escaping from the setString call itself.
    static QCoro::Task<> refuse() {
        throw std::runtime_error("disk full");
        co_return;
    }
    JsonFilePreferencesStore m_file;
};

// The sign-in switch of the system, held by the test: each change waits until released.
class HeldLaunchAtLogin final : public LaunchAtLogin {
public:
    bool enabled = false;
    bool failReads = false;
    bool failChanges = false;
    // Counted on entry, before waiting or failing, so a change that is still held or that later
    // throws is included.
    int changes = 0;
    // Empty lets changes run straight through. A test emplaces it before a change to keep that
    // change pending, resolves it to let the change go on, and resets it when later changes should
    // not wait.
    std::optional<Completion<void>> hold;

    QCoro::Task<bool> isEnabled() override { return read(this); }
    QCoro::Task<> setEnabled(bool on) override { return change(this, on); }

private:
    // A static coroutine that receives the object as a pointer, so the object has to outlive the
    // task. A failed read throws inside the task and reaches whoever awaits it.
    static QCoro::Task<bool> read(HeldLaunchAtLogin* self) {
        if (self->failReads) throw std::runtime_error("registry unreadable");
        co_return self->enabled;
    }
    static QCoro::Task<> change(HeldLaunchAtLogin* self, bool on) {
        ++self->changes;
        if (self->hold) {
            // The coroutine waits on its own copy, kept in its frame, so it holds no reference
            // into the optional while suspended. Resolving the original has to wake this copy too.
            Completion<void> wait = *self->hold;
            co_await wait;
        }
        // Checked after the wait and before the assignment: a refused change leaves enabled as it
        // was, and a later read reports the old state.
        if (self->failChanges) throw std::runtime_error("access denied");
        self->enabled = on;
    }
};

// Stands in for the system clipboard and keeps the last text given to it, so a test can inspect
// the copied report without a GUI.
class RecordingClipboard final : public Clipboard {
public:
    QString text;
    QCoro::Task<> setText(const QString& value) override { return store(this, value); }

private:
    static QCoro::Task<> store(RecordingClipboard* self, QString value) {
        self->text = value;
        co_return;
    }
};

// Member order matters: prefs takes its path from profile, so profile comes first and is destroyed
// last. Tests declare their view models after the fixture, so these go away before the records,
// launch switch and clipboard they point to.
struct Fixture {
    corvana::testing::TempProfile profile;
    std::shared_ptr<FailablePreferences> prefs = std::make_shared<FailablePreferences>(profile.preferencesFile());
    std::unique_ptr<RecordsEntries> records;
    HeldLaunchAtLogin launch;
    RecordingClipboard clipboard;

    explicit Fixture(const QString& stored = QString()) {
        // Seeding goes through a separate store on the same file and finishes before the record
        // services exist, so their first load already finds it. An empty argument writes no key at
        // all, which is the first-run case.
        if (!stored.isEmpty()) runTask(JsonFilePreferencesStore(profile.preferencesFile()).setString(prefsKey, stored));
        PlatformServices services = profile.platformServices();
        // The factory captures its own shared pointer and hands out the same store on each call.
        // That is why setting failWrites on the fixture affects the store the record services
        // write through.
        auto shared = prefs;
        services.preferencesStore = [shared] { return shared; };
        records = std::make_unique<RecordsEntries>(services, [] { return scopeA; });
    }
    // Disposes while the other members are still alive, since members are destroyed only after
    // this body has run.
    ~Fixture() { records->dispose(); }

    // Passes plain pointers to fixture members. With withLaunch false the launch pointer is null,
    // which stands for a system that offers no launch at login.
    SettingsViewModel::Dependencies dependencies(bool withLaunch = true) {
        SettingsViewModel::Dependencies deps;
        deps.launchAtLogin = withLaunch ? &launch : nullptr;
        deps.clipboard = &clipboard;
        return deps;
    }
    // Reads with a fresh store, so the result is what reached the file and not a value held in
    // memory. A missing key gives an empty string.
    QString storedText() {
        return runTask(JsonFilePreferencesStore(profile.preferencesFile()).getString(prefsKey)).value_or(QString());
    }
    // True after a failed load as well as a successful one, because it only asks whether loading
    // is over. The rows with unusable records depend on that.
    bool loaded() { return records->uiPreferences().state().status() != AsyncValue<UiPreferences>::Status::loading; }
};

} // namespace

// Each test builds its own temporary profile, so no stored value passes from one to the next.
// Loads and saves finish asynchronously, so tests wait for a visible result before comparing.
class TestSettingsViewModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsTheStoredPreferences_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<QString>("retention");
        QTest::addColumn<QString>("logLevel");
        const QString loadError = QStringLiteral("Saved settings could not be loaded. Review these defaults before saving.");
        QTest::newRow("nothing stored: defaults") << "" << "" << "system" << false << "90" << "warning";
        QTest::newRow("stored values")
            << R"({"schemaVersion":1,"theme":"dark","startMinimized":true,"retentionDays":30,"logLevel":"info"})" << ""
            << "dark" << true << "30" << "info";
        // A stored null is a choice of its own and shows as "forever". It differs from having no
        // record, where the default of 90 is shown.
        QTest::newRow("retention none shows Forever")
            << R"({"schemaVersion":1,"theme":"light","startMinimized":false,"retentionDays":null,"logLevel":"error"})"
            << "" << "light" << false << "forever" << "error";
        // The record asks for "dark", yet "system" is expected: an unknown version rejects the
        // whole record, with no field taken over from it.
        QTest::newRow("unknown version: defaults and the error line")
            << R"({"schemaVersion":2,"theme":"dark"})" << loadError << "system" << false << "90" << "warning";
        QTest::newRow("not JSON") << "{" << loadError << "system" << false << "90" << "warning";
    }
    void showsTheStoredPreferences() {
        QFETCH(QString, stored);
        QFETCH(QString, error);
        QFETCH(QString, theme);
        QFETCH(bool, minimized);
        QFETCH(QString, retention);
        QFETCH(QString, logLevel);
        Fixture f(stored);
        SettingsViewModel vm(*f.records, f.dependencies());
        // The view model follows a load that may still be running. Comparing earlier could see the
        // state from before the file was read.
        QVERIFY(waitUntil([&] { return f.loaded(); }));
        QCOMPARE(vm.preferencesError(), error);
        QCOMPARE(vm.theme(), theme);
        QCOMPARE(vm.startMinimized(), minimized);
        QCOMPARE(vm.retention(), retention);
        QCOMPARE(vm.logLevel(), logLevel);
    }

    void dropDownItemsInOrder() {
        // Flattens each item to "label=value", for example "90 days=90", so one comparison covers
        // labels, values and order together.
        auto labels = [](const QVariantList& options) {
            QStringList out;
            for (const QVariant& o : options) out << o.toMap().value("label").toString() + "=" + o.toMap().value("value").toString();
            return out;
        };
        QCOMPARE(labels(SettingsViewModel::themeOptions()), (QStringList{"Follow system=system", "Light=light", "Dark=dark"}));
        QCOMPARE(labels(SettingsViewModel::retentionOptions()), (QStringList{"30 days=30", "90 days=90", "Forever=forever"}));
        QCOMPARE(labels(SettingsViewModel::logLevelOptions()),
                 (QStringList{"Errors=error", "Warnings=warning", "Information=info"}));
    }

    void eachControlChangesOneField() {
        Fixture f;
        SettingsViewModel vm(*f.records, f.dependencies());
        QVERIFY(waitUntil([&] { return f.loaded(); }));
        // Quick successive changes of different fields all survive, in order.
        vm.selectTheme(QStringLiteral("dark"));
        vm.changeStartMinimized(true);
        vm.selectRetention(QStringLiteral("forever"));
        vm.selectLogLevel(QStringLiteral("info"));
        // Compared as exact text, so field order and compact form count too. Each edit has to
        // build on the one before: if the log level change had started from the loaded defaults,
        // the theme would be back to "system" here. "forever" is stored as null.
        const QString expected =
            QStringLiteral(R"({"schemaVersion":1,"theme":"dark","startMinimized":true,"retentionDays":null,"logLevel":"info"})");
        QVERIFY(waitUntil([&] { return f.storedText() == expected; }));
        QCOMPARE(vm.theme(), QStringLiteral("dark"));
        QCOMPARE(vm.retention(), QStringLiteral("forever"));

        // A drop-down without a selection, or a value no item carries, changes nothing.
        QSignalSpy changed(&vm, &SettingsViewModel::preferencesChanged);
        vm.selectTheme(QString());
        vm.selectRetention(QStringLiteral("45"));
        vm.selectLogLevel(QStringLiteral("debug"));
        // A valid change placed last serves as a marker. Retention was "forever", so this is a
        // real change, and a count of one once it shows means the three refused selections before
        // it announced nothing.
        vm.selectRetention(QStringLiteral("90"));
        QVERIFY(waitUntil([&] { return vm.retention() == QStringLiteral("90"); }));
        QCOMPARE(changed.count(), 1);
        // Read without a wait: by the time the new value is shown, it must already be in the file.
        QCOMPARE(f.storedText(),
                 QStringLiteral(R"({"schemaVersion":1,"theme":"dark","startMinimized":true,"retentionDays":90,"logLevel":"info"})"));
    }

    void theLogLevelReachesTheEventLog() {
        Fixture f;
        UiEventLog& log = f.records->uiEventLog();
        SettingsViewModel vm(*f.records, f.dependencies());
        QVERIFY(waitUntil([&] { return f.loaded(); }));
        // Recorded at the default level "warning", where it is kept. The identical call after the
        // switch to "error" is dropped, and so is "page.settings"; "session.idle", with its second
        // argument true, is kept. That leaves two names.
        log.record(QStringLiteral("signaling.reconnecting"), false, true);
        vm.selectLogLevel(QStringLiteral("error"));
        // The log picks the level up from the preferences some time after the selection. Recording
        // before that would still be judged by the old level.
        QVERIFY(waitUntil([&] { return log.level() == QStringLiteral("error"); }));
        log.record(QStringLiteral("signaling.reconnecting"), false, true);
        log.record(QStringLiteral("page.settings"));
        log.record(QStringLiteral("session.idle"), true);
        // Events already recorded stay; from now on only errors are kept.
        QCOMPARE(log.events(), (QStringList{"signaling.reconnecting", "session.idle"}));
    }

    void theFirstEditAfterALoadErrorStoresAFullRecord() {
        Fixture f(QStringLiteral(R"({"schemaVersion":2})"));
        SettingsViewModel vm(*f.records, f.dependencies());
        // Waits for the error itself, so the edit below is certain to start from a failed load.
        QVERIFY(waitUntil([&] { return !vm.preferencesError().isEmpty(); }));
        // The edit is applied to the defaults on display and the result replaces the unusable
        // record under the same key. The text below thus holds "system", false and 90 along with
        // the chosen "error".
        vm.selectLogLevel(QStringLiteral("error"));
        QVERIFY(waitUntil([&] { return vm.preferencesError().isEmpty(); }));
        QCOMPARE(f.storedText(),
                 QStringLiteral(R"({"schemaVersion":1,"theme":"system","startMinimized":false,"retentionDays":90,"logLevel":"error"})"));
    }

    void aFailedSaveKeepsTheStoredValueAndSaysSo() {
        Fixture f;
        SettingsViewModel vm(*f.records, f.dependencies());
        QVERIFY(waitUntil([&] { return f.loaded(); }));
        QSignalSpy notices(&vm, &SettingsViewModel::notice);
        QSignalSpy changed(&vm, &SettingsViewModel::preferencesChanged);
        // Set only after loading, so that the save alone fails.
        f.prefs->failWrites = true;
        vm.selectTheme(QStringLiteral("light"));
        QVERIFY(waitUntil([&] { return notices.count() == 1; }));
        QCOMPARE(notices.first().first().toString(),
                 QStringLiteral("Preferences could not be saved. Check local storage and try again."));
        // The shown value never left "system", yet one change signal is expected. A drop-down has
        // already moved to the user's choice by itself and needs the signal to go back.
        QCOMPARE(vm.theme(), QStringLiteral("system"));
        QCOMPARE(changed.count(), 1); // the drop-down is told to show the stored value again
        QCOMPARE(f.storedText(), QString());
    }

    void choosingThirtyDaysPrunesOldHistoryOfEveryScope() {
        // Starts with retention null, so the 31-day-old entries survive until the test picks a
        // limit.
        Fixture f(QStringLiteral(R"({"schemaVersion":1,"theme":"system","startMinimized":false,"retentionDays":null,"logLevel":"warning"})"));
        f.records->historyRecorder(); // the app keeps it from start-up; it prunes on preference changes
        HistoryRepository& history = *runTask(f.records->historyRepository());
        // Taken once, so all entry ages count from the same moment.
        const UtcInstant now = UtcInstant::now();
        // The cast makes the whole product 64-bit. 31 days are 2,678,400,000,000 microseconds, far
        // beyond what a 32-bit int can hold.
        auto daysAgo = [&](int days) { return now.plusMicroseconds(-qint64(days) * 24 * 3600 * 1000000); };
        // The ages of 31 and 29 days lie on either side of the 30-day limit. With two scopes this
        // gives four entries: olda, newa, oldb and newb.
        for (const QString& scope : {scopeA, scopeB}) {
            runTask(history.record(HistoryEntry(QStringLiteral("old") + scope.left(1), QStringLiteral("123456789"), scope,
                                                std::nullopt, SessionDirection::outgoing, daysAgo(31), 1,
                                                ConnectionRoute::direct, SessionOutcome::completed)));
            runTask(history.record(HistoryEntry(QStringLiteral("new") + scope.left(1), QStringLiteral("123456789"), scope,
                                                std::nullopt, SessionDirection::outgoing, daysAgo(29), 1,
                                                ConnectionRoute::direct, SessionOutcome::completed)));
        }
        SettingsViewModel vm(*f.records, f.dependencies());
        QVERIFY(waitUntil([&] { return vm.retention() == QStringLiteral("forever"); }));
        QCOMPARE(history.list().size(), std::size_t(4)); // forever keeps everything
        vm.selectRetention(QStringLiteral("30"));
        // Four entries become two, one for each scope. oldb has to go as well, although the
        // current scope is scopeA.
        QVERIFY(waitUntil([&] { return history.list().size() == 2; }));
        for (const HistoryEntry& e : history.list()) QVERIFY(e.id().startsWith(QStringLiteral("new")));
    }

    void launchAtLoginChangesOneAtATime() {
        Fixture f;
        SettingsViewModel vm(*f.records, f.dependencies());
        // The switch becomes usable once the first read of the system state is done, so its value
        // means something only from here on.
        QVERIFY(waitUntil([&] { return vm.launchAtLoginEnabled(); }));
        QVERIFY(!vm.launchAtLogin());
        QCOMPARE(vm.launchAtLoginDetail(),
                 QStringLiteral("Start this installed copy for your user account. Sharing still requires consent."));

        // Keeps the first change pending, so the two calls after it arrive while it is still
        // running.
        f.launch.hold.emplace();
        vm.changeLaunchAtLogin(true);
        // Checked without waiting: the switch must be disabled by the time the call returns, or a
        // quick second click could get in.
        QVERIFY(!vm.launchAtLoginEnabled());
        vm.changeLaunchAtLogin(false); // the switch is disabled until the first change finished
        vm.changeLaunchAtLogin(true);
        QVERIFY(waitUntil([&] { return f.launch.changes >= 1; }));
        // Three requests, one change: the later two were dropped while the first was held. The
        // same count after the release shows that they were not queued either.
        QCOMPARE(f.launch.changes, 1);
        f.launch.hold->resolve();
        QVERIFY(waitUntil([&] { return vm.launchAtLoginEnabled(); }));
        QVERIFY(vm.launchAtLogin()); // read again from the system
        QCOMPARE(f.launch.changes, 1);

        // From here on changes finish without being held.
        f.launch.hold.reset();
        vm.changeLaunchAtLogin(false);
        // Both conditions are needed, since the switch is disabled while the change runs and its
        // value is settled only when it is enabled again.
        QVERIFY(waitUntil([&] { return vm.launchAtLoginEnabled() && !vm.launchAtLogin(); }));
        QCOMPARE(f.launch.changes, 2);
    }

    void launchAtLoginFailures() {
        Fixture f;
        const QString failed =
            QStringLiteral("Launch-at-login settings could not be changed. Check your OS permissions and try again.");
        SettingsViewModel vm(*f.records, f.dependencies());
        QVERIFY(waitUntil([&] { return vm.launchAtLoginEnabled(); }));
        QSignalSpy notices(&vm, &SettingsViewModel::notice);
        f.launch.failChanges = true;
        vm.changeLaunchAtLogin(true);
        QVERIFY(waitUntil([&] { return notices.count() == 1; }));
        QCOMPARE(notices.first().first().toString(), failed);
        // A failed change must not leave the switch locked, or the user could not try again.
        QVERIFY(vm.launchAtLoginEnabled());
        QVERIFY(!vm.launchAtLogin()); // re-read: still off

        // A state that cannot be read: off, enabled, the error line.
        f.launch.failChanges = false;
        // This time the change itself succeeds and the fake is on, but reading it back throws. The
        // switch must show off because the state is unknown, not because the system reported off.
        f.launch.failReads = true;
        vm.changeLaunchAtLogin(true);
        QVERIFY(waitUntil([&] { return vm.launchAtLoginDetail() == failed && vm.launchAtLoginEnabled(); }));
        QVERIFY(!vm.launchAtLogin());

        // Where the system offers no launch at login, the switch reads as failed.
        SettingsViewModel without(*f.records, f.dependencies(false));
        QVERIFY(waitUntil([&] { return without.launchAtLoginDetail() == failed; }));
        QVERIFY(!without.launchAtLogin());
    }

    void clearingRemovesOneKindForEveryScope() {
        Fixture f;
        AddressBookRepository& devices = *runTask(f.records->addressBookRepository());
        HistoryRepository& history = *runTask(f.records->historyRepository());
        // The same device ID is saved under both scopes, giving two devices and two history
        // entries. An empty list afterwards thus means the other scope was cleared too.
        for (const QString& scope : {scopeA, scopeB}) {
            runTask(devices.save(SavedDevice(QStringLiteral("123456789"), scope, QStringLiteral("Office"))));
            runTask(history.record(HistoryEntry(QStringLiteral("h") + scope.left(1), QStringLiteral("123456789"), scope,
                                                std::nullopt, SessionDirection::outgoing, UtcInstant::now(), 1,
                                                ConnectionRoute::direct, SessionOutcome::completed)));
        }
        SettingsViewModel vm(*f.records, f.dependencies());
        QSignalSpy notices(&vm, &SettingsViewModel::notice);
        vm.clearAddressBook();
        QVERIFY(waitUntil([&] { return devices.list().empty(); }));
        // Both history entries must still be there, which shows that clearing the address book
        // leaves history alone.
        QCOMPARE(history.list().size(), std::size_t(2));
        vm.clearHistory();
        QVERIFY(waitUntil([&] { return history.list().empty(); }));
        // Successful clearing is silent; no notice is expected for either kind.
        QCOMPARE(notices.count(), 0);
    }

    void copyDiagnosticsFromTheRunningServices() {
        corvana::testing::TempProfile profile;
        // Uses the whole application container in place of the fixture, because the report draws
        // on signaling and session state that the record services alone do not supply.
        AppContainer container(profile.platformServices());
        RecordingClipboard clipboard;
        SettingsViewModel::Dependencies deps;
        deps.clipboard = &clipboard;
        // The sources are fetched from the container when the function is called. It captures the
        // container by reference, so the container has to be declared before the view model and
        // outlive it.
        deps.diagnostics = [&container] { return diagnosticsSourcesFrom(container); };
        SettingsViewModel vm(container.recordsEntries(), deps);
        QVERIFY(waitUntil([&] { return !container.uiEventLogProvider().events().isEmpty(); }));
        QSignalSpy notices(&vm, &SettingsViewModel::notice);
        vm.copyDiagnostics();
        QVERIFY(waitUntil([&] { return notices.count() == 1; }));
        QCOMPARE(notices.first().first().toString(),
                 QStringLiteral("Diagnostics copied. Passwords, device IDs and TURN credentials are excluded."));
        // Lines are picked by position, counted from 0. value() gives an empty string for a
        // missing position, so a report that is too short fails its comparison instead of reading
        // out of range.
        const QStringList lines = clipboard.text.split(QLatin1Char('\n'));
        QVERIFY(lines.value(0).startsWith(QStringLiteral("Corvana ")));
        QCOMPARE(lines.value(2), QStringLiteral("Signaling: ") + container.signalingStateProvider().status());
        QCOMPARE(lines.value(3), QStringLiteral("Session: idle"));
        QCOMPARE(lines.value(4), QStringLiteral("Transport: ") + QUrl(container.defaultSettings().serverUrl()).scheme());
        QCOMPARE(lines.value(5), QStringLiteral("UI log level: warning"));
        QVERIFY(lines.value(7).startsWith(QStringLiteral("signaling.")));
        QVERIFY(!clipboard.text.contains(QUrl(container.defaultSettings().serverUrl()).host()));
        container.dispose();

        // Without a clipboard nothing is copied and the failure is said.
        SettingsViewModel::Dependencies none;
        corvana::testing::TempProfile other;
        RecordsEntries records(other.platformServices(), [] { return scopeA; });
        SettingsViewModel broken(records, none);
        QSignalSpy failed(&broken, &SettingsViewModel::notice);
        broken.copyDiagnostics();
        QVERIFY(waitUntil([&] { return failed.count() == 1; }));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Diagnostics could not be copied. Please try again."));
        records.dispose();
    }
};

// Runs the tests with a core application and no GUI, which provides the event loop without needing
// a display. The moc output is included below because the Q_OBJECT class is defined in a source
// file.
QTEST_GUILESS_MAIN(TestSettingsViewModel)
#include "tst_settings_view_model.moc"
