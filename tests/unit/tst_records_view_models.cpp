// The Address Book, Recent and recent-strip view models over a real database in a temporary
// profile: what they show for each list state, and what each user action stores and announces.
#include "features/records/address_book_view_model.h"
#include "features/records/connection_gate.h"
#include "features/records/device_editor_view_model.h"
#include "features/records/recent_strip_view_model.h"
#include "features/records/recent_view_model.h"
#include "platform/async/completion.h"
#include "platform/storage/file_dialogs.h"
#include "providers/records_entries.h"
#include "services/records/address_book_repository.h"
#include "services/records/history_repository.h"
#include "services/records/local_database.h"
#include "task_runner.h"
#include "temp_profile.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <ctime>

using namespace corvana;
using corvana::testing::runTask;
using corvana::testing::waitUntil;

namespace {

const QString scopeA = QString(64, QLatin1Char('a'));
const QString scopeB = QString(64, QLatin1Char('b'));

// The platform's file dialogs as a user would answer them: a path, or cancel (none). An answer
// can be held back to show what the screen does while the dialog is open.
class ScriptedDialogs final : public FileDialogs {
public:
    std::optional<QString> answer;
    std::optional<Completion<void>> hold; // the user has not answered yet
    int opened = 0;
    QCoro::Task<std::optional<QString>> saveLocation(QString, std::vector<FileTypeGroup>) override {
        return respond(this);
    }
    QCoro::Task<std::optional<QString>> openFile(std::vector<FileTypeGroup>) override { return respond(this); }

private:
    static QCoro::Task<std::optional<QString>> respond(ScriptedDialogs* self) {
        ++self->opened;
        if (self->hold) {
            Completion<void> wait = *self->hold;
            co_await wait;
        }
        co_return std::optional<QString>(self->answer);
    }
};

struct Fixture {
    corvana::testing::TempProfile profile;
    RecordsEntries records{profile.platformServices(), [] { return scopeA; }};
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    ConnectionGate gate;

    Fixture() { records.setFileDialogs(dialogs); }
    ~Fixture() { records.dispose(); }

    AddressBookRepository& devices() { return *runTask(records.addressBookRepository()); }
    HistoryRepository& history() { return *runTask(records.historyRepository()); }
};

QStringList column(const QAbstractItemModel& model, const QByteArray& role) {
    const int id = model.roleNames().key(role);
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) out << model.data(model.index(row, 0), id).toString();
    return out;
}

HistoryEntry historyEntry(const QString& id, const QString& peerId, const std::optional<QString>& alias,
                          SessionDirection direction, SessionOutcome outcome, const QDateTime& start,
                          const QString& scope = scopeA) {
    return HistoryEntry(id, peerId, scope, alias, direction, UtcInstant::fromDateTime(start), 5,
                        ConnectionRoute::direct, outcome);
}

QString lastNotice(const QSignalSpy& spy) { return spy.isEmpty() ? QString() : spy.last().at(0).toString(); }

bool waitForNotice(QSignalSpy& spy, int count) {
    return waitUntil([&] { return spy.count() >= count; });
}

} // namespace

class TestRecordsViewModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void connectionGate_data() {
        QTest::addColumn<int>("signaling");
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("available");
        QTest::newRow("registered and idle") << int(SignalingStatus::connected) << int(SessionPhase::idle) << true;
        QTest::newRow("reconnecting") << int(SignalingStatus::reconnecting) << int(SessionPhase::idle) << false;
        QTest::newRow("registering") << int(SignalingStatus::registering) << int(SessionPhase::idle) << false;
        QTest::newRow("disconnected") << int(SignalingStatus::disconnected) << int(SessionPhase::idle) << false;
        QTest::newRow("requesting") << int(SignalingStatus::connected) << int(SessionPhase::requesting) << false;
        QTest::newRow("host approving") << int(SignalingStatus::connected) << int(SessionPhase::awaitingApproval) << false;
        QTest::newRow("connected session") << int(SignalingStatus::connected) << int(SessionPhase::connected) << false;
        QTest::newRow("ending") << int(SignalingStatus::connected) << int(SessionPhase::disconnecting) << false;
    }
    void connectionGate() {
        QFETCH(int, signaling);
        QFETCH(int, phase);
        QFETCH(bool, available);
        ConnectionGate gate;
        QSignalSpy changed(&gate, &ConnectionGate::changed);
        gate.update(SignalingStatus(signaling), SessionPhase(phase));
        QCOMPARE(gate.available(), available);
        QCOMPARE(changed.count(), available ? 1 : 0);
    }

    void addressBookSearchSortAndEmptyStates() {
        Fixture f;
        AddressBookViewModel vm(f.records, [] { return scopeA; }, &f.gate);
        QVERIFY(waitUntil([&] { return vm.status() == QStringLiteral("data"); }));
        QCOMPARE(vm.emptyState(), QStringLiteral("noDevices"));
        QCOMPARE(vm.emptyText(), QStringLiteral("Save a device to keep it close at hand."));
        QCOMPARE(vm.emptyAction(), QStringLiteral("Add device"));

        runTask(f.devices().save(SavedDevice("123456789", scopeA, "Office", "", "Work")));
        runTask(f.devices().save(SavedDevice("987654321", scopeA, "attic", "", "", true)));
        runTask(f.devices().save(SavedDevice("555000111", scopeA, "Build box")));
        runTask(f.devices().save(SavedDevice("444000222", scopeB, "Elsewhere")));
        QVERIFY(waitUntil([&] { return vm.deviceRows().rowCount() == 3; }));
        QCOMPARE(vm.sort(), QStringLiteral("favorites"));
        QCOMPARE(column(vm.deviceRows(), "alias"), (QStringList{"attic", "Build box", "Office"}));
        QCOMPARE(column(vm.deviceRows(), "formattedId"), (QStringList{"987 654 321", "555 000 111", "123 456 789"}));
        QCOMPARE(column(vm.deviceRows(), "lastConnected"), QStringList(3, QStringLiteral("Never connected")));
        QCOMPARE(vm.emptyState(), QString());

        vm.setSort(QStringLiteral("name"));
        QCOMPARE(column(vm.deviceRows(), "alias"), (QStringList{"attic", "Build box", "Office"}));
        vm.setSort(QString()); // a drop-down without a selection
        QCOMPARE(vm.sort(), QStringLiteral("name"));

        vm.setSearchText(QStringLiteral("456 7"));
        QCOMPARE(column(vm.deviceRows(), "alias"), QStringList{"Office"});
        vm.setSearchText(QStringLiteral("work"));
        QCOMPARE(column(vm.deviceRows(), "alias"), QStringList{"Office"});
        vm.setSearchText(QStringLiteral("zebra"));
        QCOMPARE(vm.deviceRows().rowCount(), 0);
        QCOMPARE(vm.emptyState(), QStringLiteral("noMatches"));
        QCOMPARE(vm.emptyText(), QStringLiteral("No devices match your search."));
        QCOMPARE(vm.emptyAction(), QStringLiteral("Reset filters"));

        vm.resetFilters();
        QCOMPARE(vm.searchText(), QString());
        QCOMPARE(vm.sort(), QStringLiteral("name")); // the sort stays
        QCOMPARE(vm.deviceRows().rowCount(), 3);
    }

    void addressBookErrorAndRetry() {
        Fixture f;
        auto other = LocalDatabase::openNow(f.profile.path()); // another running copy holds the file
        AddressBookViewModel vm(f.records, [] { return scopeA; }, &f.gate);
        QVERIFY(waitUntil([&] { return vm.status() == QStringLiteral("error"); }));
        QCOMPARE(vm.emptyText(), QStringLiteral("Address Book could not be loaded. Check local storage and try again."));
        QCOMPARE(vm.emptyAction(), QStringLiteral("Retry now"));
        QCOMPARE(vm.emptyState(), QString());
        // The rest of the screen stays usable.
        vm.setSearchText(QStringLiteral("x"));
        QCOMPARE(vm.busy(), false);

        runTask(other->close());
        other.reset();
        vm.retry();
        QVERIFY(waitUntil([&] { return vm.status() == QStringLiteral("data"); }));
        QCOMPARE(vm.emptyState(), QStringLiteral("noDevices"));
    }

    void addressBookConnectFollowsTheGate() {
        Fixture f;
        AddressBookViewModel vm(f.records, [] { return scopeA; }, &f.gate);
        QSignalSpy changed(&vm, &AddressBookViewModel::canConnectChanged);
        QVERIFY(!vm.canConnect());
        f.gate.update(SignalingStatus::connected, SessionPhase::idle);
        QVERIFY(vm.canConnect());
        f.gate.update(SignalingStatus::connected, SessionPhase::negotiating);
        QVERIFY(!vm.canConnect());
        QCOMPARE(changed.count(), 2);
    }

    void editorAddsEditsAndRefusesDuplicates() {
        Fixture f;
        const UtcInstant connectedAt = UtcInstant::parseIso(QStringLiteral("2024-05-01T09:30:00Z"));
        runTask(f.devices().save(SavedDevice("123456789", scopeA, "Office", "n", "g", false, connectedAt)));
        runTask(f.devices().save(SavedDevice("222333444", scopeB, "Other scope")));
        AddressBookViewModel vm(f.records, [] { return scopeA; }, &f.gate);
        QVERIFY(waitUntil([&] { return vm.deviceRows().rowCount() == 1; }));

        std::unique_ptr<DeviceEditorViewModel> add(vm.openEditor());
        QCOMPARE(add->title(), QStringLiteral("Add device"));
        QVERIFY(add->isNew());
        add->setIdText(QStringLiteral("123456789"));
        QCOMPARE(add->idText(), QStringLiteral("123 456 789"));
        add->setAlias(QStringLiteral("Copy"));
        QVERIFY(!add->submit());
        QCOMPARE(add->idError(), QStringLiteral("This device is already saved. Edit its existing entry."));
        // The same ID saved under another server does not count.
        add->setIdText(QStringLiteral("222 333 444"));
        add->setAlias(QString(90, QLatin1Char('x'))); // the field holds 80
        QCOMPARE(add->alias().size(), 80);
        add->setAlias(QStringLiteral("  Laptop  "));
        add->setFavorite(true);
        QVERIFY(add->submit());
        QCOMPARE(add->idError(), QString());
        QVERIFY(waitUntil([&] { return vm.deviceRows().rowCount() == 2; }));
        const auto stored = f.devices().list(scopeA);
        QCOMPARE(stored.front().peerId(), QStringLiteral("123456789"));
        QCOMPARE(stored.back(), SavedDevice("222333444", scopeA, "Laptop", "", "", true));

        std::unique_ptr<DeviceEditorViewModel> edit(vm.openEditor(scopeA + QStringLiteral(":123456789")));
        QCOMPARE(edit->title(), QStringLiteral("Edit device"));
        QVERIFY(!edit->isNew());
        QCOMPARE(edit->idText(), QStringLiteral("123 456 789"));
        QCOMPARE(edit->notes(), QStringLiteral("n"));
        edit->setIdText(QStringLiteral("999999999")); // the field is disabled
        QCOMPARE(edit->idText(), QStringLiteral("123 456 789"));
        edit->setAlias(QStringLiteral(" "));
        QVERIFY(!edit->submit());
        QCOMPARE(edit->nameError(), QStringLiteral("Enter a name for this device."));
        edit->setAlias(QStringLiteral("Front desk"));
        QVERIFY(edit->submit());
        QVERIFY(waitUntil([&] { return column(vm.deviceRows(), "alias").contains(QStringLiteral("Front desk")); }));
        const SavedDevice edited = f.devices().list(scopeA).front();
        QCOMPARE(edited.lastConnected(), std::optional<UtcInstant>(connectedAt));
        QCOMPARE(edited.group(), QStringLiteral("g"));
        QCOMPARE(vm.openEditor(QStringLiteral("no such key")), nullptr);
    }

    void favouriteAndDelete() {
        Fixture f;
        runTask(f.devices().save(SavedDevice("123456789", scopeA, "Office")));
        runTask(f.devices().save(SavedDevice("987654321", scopeA, "Home")));
        AddressBookViewModel vm(f.records, [] { return scopeA; }, &f.gate);
        QVERIFY(waitUntil([&] { return vm.deviceRows().rowCount() == 2; }));
        QCOMPARE(column(vm.deviceRows(), "alias"), (QStringList{"Home", "Office"}));

        vm.toggleFavorite(scopeA + QStringLiteral(":123456789"));
        QVERIFY(waitUntil([&] { return column(vm.deviceRows(), "alias").first() == QStringLiteral("Office"); }));
        QVERIFY(f.devices().list(scopeA).front().favorite());
        vm.toggleFavorite(scopeA + QStringLiteral(":123456789"));
        QVERIFY(waitUntil([&] { return !f.devices().list(scopeA).front().favorite(); }));

        vm.removeDevice(scopeA + QStringLiteral(":987654321"));
        QVERIFY(waitUntil([&] { return vm.deviceRows().rowCount() == 1; }));
        QCOMPARE(f.devices().list(scopeA).size(), std::size_t(1));
    }

    void aFailedChangeShowsTheStorageNoticeAndKeepsTheList() {
        Fixture f;
        runTask(f.devices().save(SavedDevice("123456789", scopeA, "Office")));
        AddressBookViewModel vm(f.records, [] { return scopeA; }, &f.gate);
        QVERIFY(waitUntil([&] { return vm.deviceRows().rowCount() == 1; }));
        QSignalSpy notices(&vm, &AddressBookViewModel::notice);
        runTask(runTask(f.records.localDatabase())->close()); // writes now fail
        vm.toggleFavorite(scopeA + QStringLiteral(":123456789"));
        QVERIFY(waitForNotice(notices, 1));
        QCOMPARE(lastNotice(notices), QStringLiteral("The change could not be saved. Check local storage and try again."));
        QCOMPARE(column(vm.deviceRows(), "favorite"), QStringList{"false"});
    }

    void exportWritesTheFileAndHoldsTheBusyFlag() {
        Fixture f;
        runTask(f.devices().save(SavedDevice("123456789", scopeA, "Büro")));
        AddressBookViewModel vm(f.records, [] { return scopeA; }, &f.gate);
        QSignalSpy notices(&vm, &AddressBookViewModel::notice);
        QSignalSpy busy(&vm, &AddressBookViewModel::busyChanged);
        const QString path = f.profile.path() + QStringLiteral("/out.json");
        f.dialogs->answer = path;
        f.dialogs->hold.emplace();
        vm.exportFile();
        QVERIFY(vm.busy());
        vm.exportFile(); // disabled while the dialog is open
        vm.importFile();
        f.dialogs->hold->resolve();
        f.dialogs->hold.reset();
        QVERIFY(waitForNotice(notices, 1));
        QCOMPARE(lastNotice(notices), QStringLiteral("Address Book exported."));
        QVERIFY(!vm.busy());
        QCOMPARE(busy.count(), 2);
        QCOMPARE(f.dialogs->opened, 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), f.devices().exportJson(scopeA).toUtf8());

        // Cancelled: no notice, the flag clears.
        f.dialogs->answer.reset();
        vm.exportFile();
        QVERIFY(waitUntil([&] { return !vm.busy(); }));
        QCOMPARE(notices.count(), 1);

        // A destination that cannot be written.
        f.dialogs->answer = f.profile.path() + QStringLiteral("/missing/dir/out.json");
        vm.exportFile();
        QVERIFY(waitForNotice(notices, 2));
        QCOMPARE(lastNotice(notices),
                 QStringLiteral("The address book could not be exported. Check the destination and try again."));
        QVERIFY(!vm.busy());
    }

    void importAsksFirstAndReportsTheCount_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QStringList>("aliases");
        const QString one = QStringLiteral(R"({"schemaVersion":1,"devices":[{"schemaVersion":1,"peerId":"111 222 333","serverKey":"%1","alias":"Imported"}]})").arg(scopeB);
        const QString failed = QStringLiteral(
            "The address book file could not be imported. Choose a version 1 JSON file under 1 MiB with valid device IDs.");
        QTest::newRow("one device, singular") << one << true << "Imported 1 device." << QStringList{"Imported", "Office"};
        QTest::newRow("empty list, plural") << R"({"schemaVersion":1,"devices":[]})" << true << "Imported 0 devices."
                                            << QStringList{"Office"};
        QTest::newRow("declined confirmation writes nothing") << one << false << "" << QStringList{"Office"};
        QTest::newRow("wrong version") << R"({"schemaVersion":2,"devices":[]})" << true << failed << QStringList{"Office"};
        QTest::newRow("not JSON") << "{devices" << true << failed << QStringList{"Office"};
        QTest::newRow("invalid device ID")
            << R"({"schemaVersion":1,"devices":[{"schemaVersion":1,"peerId":"012345678","alias":"x"}]})" << true
            << failed << QStringList{"Office"};
    }
    void importAsksFirstAndReportsTheCount() {
        QFETCH(QString, content);
        QFETCH(bool, confirm);
        QFETCH(QString, notice);
        QFETCH(QStringList, aliases);
        Fixture f;
        runTask(f.devices().save(SavedDevice("123456789", scopeA, "Office")));
        AddressBookViewModel vm(f.records, [] { return scopeA; }, &f.gate);
        QVERIFY(waitUntil([&] { return vm.deviceRows().rowCount() == 1; }));
        const QString path = f.profile.path() + QStringLiteral("/in.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content.toUtf8());
        file.close();
        f.dialogs->answer = path;

        QSignalSpy notices(&vm, &AddressBookViewModel::notice);
        QSignalSpy asked(&vm, &AddressBookViewModel::importConfirmationRequested);
        vm.importFile();
        QVERIFY(waitUntil([&] { return asked.count() == 1; }));
        QCOMPARE(asked.first(), (QVariantList{"Import JSON",
                                              "Import devices into the current server’s Address Book? Matching IDs will be replaced.",
                                              "Import JSON"}));
        QVERIFY(vm.busy()); // still busy while the confirmation is open
        vm.exportFile();
        vm.importFile();
        QCOMPARE(f.dialogs->opened, 1);

        vm.confirmImport(confirm);
        QVERIFY(waitUntil([&] { return !vm.busy(); }));
        if (notice.isEmpty()) {
            QCOMPARE(notices.count(), 0);
        } else {
            QVERIFY(waitForNotice(notices, 1));
            QCOMPARE(lastNotice(notices), notice);
        }
        QVERIFY(waitUntil([&] { return column(vm.deviceRows(), "alias") == aliases; }));
        // Imported devices land in the current scope whatever the file said.
        for (const SavedDevice& d : f.devices().list()) QCOMPARE(d.serverKey(), scopeA);
    }

    void importRefusesAnOversizedFileAndACancel() {
        Fixture f;
        AddressBookViewModel vm(f.records, [] { return scopeA; }, &f.gate);
        QSignalSpy notices(&vm, &AddressBookViewModel::notice);
        QSignalSpy asked(&vm, &AddressBookViewModel::importConfirmationRequested);
        f.dialogs->answer.reset();
        vm.importFile();
        QVERIFY(waitUntil([&] { return !vm.busy(); }));
        QCOMPARE(notices.count(), 0);

        const QString path = f.profile.path() + QStringLiteral("/big.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1048577, ' '));
        file.close();
        f.dialogs->answer = path;
        vm.importFile();
        QVERIFY(waitForNotice(notices, 1));
        QVERIFY(lastNotice(notices).startsWith(QStringLiteral("The address book file could not be imported.")));
        QVERIFY(!vm.busy());
        QCOMPARE(asked.count(), 0);
    }

    void recentFiltersHeadingsAndEmptyStates() {
        Fixture f;
        const QDateTime now = QDateTime::fromString(QStringLiteral("2024-05-10T12:00:00"), Qt::ISODate);
        RecentViewModel vm(f.records, &f.gate, [now] { return now; });
        QVERIFY(waitUntil([&] { return vm.status() == QStringLiteral("data"); }));
        QCOMPARE(vm.emptyState(), QStringLiteral("noHistory"));
        QCOMPARE(vm.emptyText(), QStringLiteral("Your previous connections will appear here."));
        QCOMPARE(vm.emptyAction(), QStringLiteral("Connect"));

        runTask(f.history().record(historyEntry("a", "123456789", QStringLiteral("Office"), SessionDirection::outgoing,
                                                SessionOutcome::completed, now.addSecs(-3600))));
        runTask(f.history().record(historyEntry("b", "987654321", std::nullopt, SessionDirection::outgoing,
                                                SessionOutcome::declined, now.addDays(-2))));
        runTask(f.history().record(historyEntry("c", "555666777", std::nullopt, SessionDirection::outgoing,
                                                SessionOutcome::completed, now.addDays(-1), scopeB)));
        QVERIFY(waitUntil([&] { return vm.rowModel().rowCount() == 2; }));
        QCOMPARE(column(vm.rowModel(), "entryId"), (QStringList{"a", "b"}));
        QCOMPARE(column(vm.rowModel(), "heading"), (QStringList{"Today", "Earlier"}));
        QCOMPARE(column(vm.rowModel(), "title"), (QStringList{"Office", "987 654 321"}));
        QCOMPARE(column(vm.rowModel(), "outcomeLabel"), (QStringList{"Completed", "Declined"}));
        QCOMPARE(column(vm.rowModel(), "succeeded"), (QStringList{"true", "false"}));

        vm.setFilter(QStringLiteral("failed"));
        QCOMPARE(column(vm.rowModel(), "entryId"), QStringList{"b"});
        QCOMPARE(column(vm.rowModel(), "heading"), QStringList{"Earlier"});
        vm.setFilter(QStringLiteral("incoming"));
        QCOMPARE(vm.rowModel().rowCount(), 0);
        QCOMPARE(vm.emptyState(), QStringLiteral("noMatches"));
        QCOMPARE(vm.emptyText(), QStringLiteral("No devices match your search."));
        QCOMPARE(vm.emptyAction(), QStringLiteral("Reset filters"));
        vm.setFilter(QStringLiteral("bogus"));
        QCOMPARE(vm.filter(), QStringLiteral("incoming"));
        vm.setSearchText(QStringLiteral("office"));
        vm.resetFilters();
        QCOMPARE(vm.filter(), QStringLiteral("all"));
        QCOMPARE(vm.searchText(), QString());
        QCOMPARE(vm.rowModel().rowCount(), 2);
    }

    void headingsMoveOnAtLocalMidnight() {
        Fixture f;
        // Half a second before local midnight, on a clock the test moves.
        QDateTime now = QDateTime::fromString(QStringLiteral("2024-05-10T23:59:59.500"), Qt::ISODateWithMs);
        runTask(f.history().record(historyEntry("a", "123456789", std::nullopt, SessionDirection::outgoing,
                                                SessionOutcome::completed, now.addSecs(-60))));
        RecentViewModel vm(f.records, &f.gate, [&now] { return now; });
        QVERIFY(waitUntil([&] { return column(vm.rowModel(), "heading") == QStringList{"Today"}; }));
        now = now.addSecs(2);
        // No list change happens; the screen redraws its headings on its own after midnight.
        QVERIFY(waitUntil([&] { return column(vm.rowModel(), "heading") == QStringList{"Yesterday"}; }));
    }

    void recentActions() {
        Fixture f;
        const QDateTime now = QDateTime::currentDateTime();
        runTask(f.history().record(historyEntry("a", "123456789", QStringLiteral("Office"), SessionDirection::outgoing,
                                                SessionOutcome::completed, now.addSecs(-60))));
        runTask(f.history().record(historyEntry("b", "123456789", std::nullopt, SessionDirection::incoming,
                                                SessionOutcome::failed, now.addSecs(-120))));
        runTask(f.history().record(historyEntry("c", "987654321", std::nullopt, SessionDirection::incoming,
                                                SessionOutcome::completed, now.addSecs(-180))));
        runTask(f.devices().save(SavedDevice("987654321", scopeA, "Saved name", "notes", "", true)));
        RecentViewModel vm(f.records, &f.gate);
        QVERIFY(waitUntil([&] { return vm.rowModel().rowCount() == 3; }));
        QSignalSpy notices(&vm, &RecentViewModel::notice);
        QCOMPARE(vm.aliasOf(QStringLiteral("a")), QStringLiteral("Office"));
        QCOMPARE(vm.aliasOf(QStringLiteral("b")), QString());

        // Renaming one entry renames every entry of that device.
        vm.rename(QStringLiteral("b"), QStringLiteral("  Desk  "));
        QVERIFY(waitUntil([&] { return column(vm.rowModel(), "title") == QStringList({"Desk", "Desk", "987 654 321"}); }));
        vm.rename(QStringLiteral("a"), QString());
        QVERIFY(waitUntil([&] {
            return column(vm.rowModel(), "title") == QStringList({"123 456 789", "123 456 789", "987 654 321"});
        }));
        QCOMPARE(notices.count(), 0);

        // A new device is saved under the grouped ID; a saved one stays untouched.
        vm.addToAddressBook(QStringLiteral("a"));
        QVERIFY(waitForNotice(notices, 1));
        QCOMPARE(lastNotice(notices), QStringLiteral("Device saved to Address Book."));
        vm.addToAddressBook(QStringLiteral("c"));
        QVERIFY(waitForNotice(notices, 2));
        QCOMPARE(lastNotice(notices), QStringLiteral("Device saved to Address Book."));
        const auto saved = f.devices().list(scopeA);
        QCOMPARE(saved.size(), std::size_t(2));
        QCOMPARE(saved[0], SavedDevice("123456789", scopeA, "123 456 789"));
        QCOMPARE(saved[1], SavedDevice("987654321", scopeA, "Saved name", "notes", "", true));

        vm.removeEntry(QStringLiteral("c"));
        QVERIFY(waitUntil([&] { return column(vm.rowModel(), "entryId") == QStringList({"a", "b"}); }));

        vm.clearHistory();
        QVERIFY(waitUntil([&] { return vm.emptyState() == QStringLiteral("noHistory"); }));
        QCOMPARE(f.devices().list().size(), std::size_t(2)); // saved devices remain
        QCOMPARE(notices.count(), 2);
    }

    void recentStripShowsTwoDistinctDevices() {
        Fixture f;
        RecentStripViewModel strip(f.records, &f.gate);
        QVERIFY(waitUntil([&] { return strip.status() == QStringLiteral("data"); }));
        QCOMPARE(strip.message(), QStringLiteral("Your previous connections will appear here."));
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 4; ++i) {
            runTask(f.history().record(historyEntry(QStringLiteral("same%1").arg(i), "123456789", std::nullopt,
                                                    SessionDirection::outgoing, SessionOutcome::failed,
                                                    now.addSecs(-60 * (i + 1)))));
        }
        QVERIFY(waitUntil([&] { return strip.deviceRows().rowCount() == 1; }));
        QCOMPARE(column(strip.deviceRows(), "title"), QStringList{"123 456 789"});
        QCOMPARE(strip.message(), QString());
        runTask(f.history().record(historyEntry("other", "987654321", QStringLiteral("Laptop"), SessionDirection::incoming,
                                                SessionOutcome::declined, now.addSecs(-150))));
        runTask(f.history().record(historyEntry("oldest", "555666777", std::nullopt, SessionDirection::incoming,
                                                SessionOutcome::completed, now.addSecs(-3600))));
        QVERIFY(waitUntil([&] { return column(strip.deviceRows(), "entryId") == QStringList({"same0", "other"}); }));
        QCOMPARE(column(strip.deviceRows(), "title"), (QStringList{"123 456 789", "Laptop"}));
        QCOMPARE(column(strip.deviceRows(), "heading"), (QStringList{"", ""}));
    }

    void recentStripError() {
        Fixture f;
        auto other = LocalDatabase::openNow(f.profile.path());
        RecentStripViewModel strip(f.records, &f.gate);
        QVERIFY(waitUntil([&] { return strip.status() == QStringLiteral("error"); }));
        QCOMPARE(strip.message(), QStringLiteral("History could not be loaded. Check local storage and try again."));
        runTask(other->close());
        other.reset();
        strip.retry();
        QVERIFY(waitUntil([&] { return strip.status() == QStringLiteral("data"); }));
    }
};

QTEST_GUILESS_MAIN(TestRecordsViewModels)
#include "tst_records_view_models.moc"
