// The rules behind the Address Book and Recent screens: search, sort, filters, day headings,
// the recent strip and the device editor's validation.
#include "features/records/device_editor_form.h"
#include "features/records/device_list_rules.h"
#include "features/records/history_list_rules.h"
#include "features/records/record_texts.h"

#include <QTest>

#include <cstdlib>
#include <ctime>

using namespace corvana;

namespace {

const QString scopeA = QString(64, QLatin1Char('a'));

std::optional<UtcInstant> localTime(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return UtcInstant::fromDateTime(QDateTime::fromString(text, Qt::ISODate));
}

// "alias|peerId|notes|group|favorite|lastConnected (local ISO or empty)"
SavedDevice deviceFrom(const QString& text) {
    const QStringList f = text.split(QLatin1Char('|'));
    return SavedDevice(f.value(1), scopeA, f.value(0), f.value(2), f.value(3), f.value(4) == QStringLiteral("fav"),
                       localTime(f.value(5)));
}

std::vector<SavedDevice> devicesFrom(const QStringList& texts) {
    std::vector<SavedDevice> out;
    for (const QString& text : texts) out.push_back(deviceFrom(text));
    return out;
}

QStringList aliases(const std::vector<SavedDevice>& devices) {
    QStringList out;
    for (const SavedDevice& d : devices) out << d.alias();
    return out;
}

HistoryEntry entry(const QString& id, const QString& peerId, const QString& alias, SessionDirection direction,
                   SessionOutcome outcome, const QString& localStart, qint64 seconds = 0,
                   ConnectionRoute route = ConnectionRoute::direct) {
    std::optional<QString> a;
    if (!alias.isEmpty()) a = alias;
    return HistoryEntry(id, peerId, scopeA, a, direction, *localTime(localStart), seconds, route, outcome);
}

QStringList ids(const std::vector<HistoryRow>& rows) {
    QStringList out;
    for (const HistoryRow& row : rows) out << row.entry.id();
    return out;
}

QStringList headings(const std::vector<HistoryRow>& rows) {
    QStringList out;
    for (const HistoryRow& row : rows) out << row.heading.value_or(QStringLiteral("-"));
    return out;
}

// Newest first, as the history list delivers them.
std::vector<HistoryEntry> sampleHistory() {
    using D = SessionDirection;
    using O = SessionOutcome;
    return {entry("e1", "123456789", "Office", D::outgoing, O::completed, "2024-05-10T09:00:00", 65),
            entry("e2", "987654321", "", D::incoming, O::declined, "2024-05-10T08:00:00"),
            entry("e3", "555666777", "Laptop", D::outgoing, O::wrongPassword, "2024-05-09T22:00:00"),
            entry("e4", "123456789", "Office", D::incoming, O::failed, "2024-05-09T07:00:00", 3),
            entry("e5", "444555666", "Print server", D::outgoing, O::completed, "2024-05-01T12:00:00", 4000)};
}

} // namespace

class TestRecordListRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Day boundaries are local midnights; a zone with summer time shows a 23-hour day.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void deviceSearch_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"Build box", "Home NAS", "Office"};
        QTest::newRow("empty keeps all") << "" << all;
        QTest::newRow("blank keeps all") << "   " << all;
        QTest::newRow("alias any case") << "oFFi" << QStringList{"Office"};
        QTest::newRow("notes") << "rack" << QStringList{"Home NAS"};
        QTest::newRow("group") << "lab" << QStringList{"Build box"};
        QTest::newRow("across alias and notes") << "nas second" << QStringList{"Home NAS"};
        QTest::newRow("ungrouped digits") << "2345" << QStringList{"Office"};
        QTest::newRow("grouped digits") << "123 456" << QStringList{"Office"};
        QTest::newRow("three digits space one") << "456 7" << QStringList{"Office"};
        QTest::newRow("digits must stand in a row in the ID") << "1 9" << QStringList{};
        QTest::newRow("digits in the notes as typed") << "33 u" << QStringList{"Build box"};
        QTest::newRow("trimmed query") << "  home  " << QStringList{"Home NAS"};
        QTest::newRow("nothing") << "zebra" << QStringList{};
    }
    void deviceSearch() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        const auto devices = devicesFrom({"Office|123456789|||", "Home NAS|987654321|second rack||",
                                          "Build box|555000111|runs 33 u|Lab|"});
        QCOMPARE(aliases(DeviceListRules::arrange(devices, query, DeviceSort::name)), expected);
    }

    void deviceSort_data() {
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QStringList>("expected");
        const QStringList mixed{"beta|100000001||||2024-05-01T10:00:00", "Alpha|100000002|||fav|",
                                "gamma|100000003|||fav|2024-05-02T10:00:00", "delta|100000004||||"};
        QTest::newRow("favorites first, then by name") << "favorites" << mixed
                                                       << QStringList{"Alpha", "gamma", "beta", "delta"};
        QTest::newRow("name ignores case") << "name" << mixed << QStringList{"Alpha", "beta", "delta", "gamma"};
        QTest::newRow("last connected, never connected last by name")
            << "lastConnected" << mixed << QStringList{"gamma", "beta", "Alpha", "delta"};
        QTest::newRow("equal times by name")
            << "lastConnected"
            << QStringList{"b|100000001||||2024-05-01T10:00:00", "A|100000002||||2024-05-01T10:00:00"}
            << QStringList{"A", "b"};
        QTest::newRow("code-unit order after lower case")
            << "name" << QStringList{"émile|100000001|||", "zed|100000002|||", "_x|100000003|||"}
            << QStringList{"_x", "zed", "émile"};
        QTest::newRow("never connected counts as local midnight of 1970")
            << "lastConnected" << QStringList{"never|100000001||||", "old|100000002||||1969-12-31T23:00:00"}
            << QStringList{"never", "old"};
    }
    void deviceSort() {
        QFETCH(QString, sort);
        QFETCH(QStringList, devices);
        QFETCH(QStringList, expected);
        const std::optional<DeviceSort> order = deviceSortFromName(sort);
        QVERIFY(order);
        QCOMPARE(aliases(DeviceListRules::arrange(devicesFrom(devices), QString(), *order)), expected);
    }

    void unknownSortNamesAreRefused() {
        QVERIFY(!deviceSortFromName(QString()));
        QVERIFY(!deviceSortFromName(QStringLiteral("Name")));
        QCOMPARE(deviceSortName(*deviceSortFromName(QStringLiteral("lastConnected"))), QStringLiteral("lastConnected"));
    }

    void historyFilterAndSearch_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all") << "all" << "" << QStringList{"e1", "e2", "e3", "e4", "e5"};
        QTest::newRow("outgoing") << "outgoing" << "" << QStringList{"e1", "e3", "e5"};
        QTest::newRow("incoming") << "incoming" << "" << QStringList{"e2", "e4"};
        QTest::newRow("failed takes declined and wrong password too") << "failed" << "" << QStringList{"e2", "e3", "e4"};
        QTest::newRow("alias") << "all" << "OFFICE" << QStringList{"e1", "e4"};
        QTest::newRow("alias within filter") << "incoming" << "office" << QStringList{"e4"};
        QTest::newRow("grouped ID") << "all" << "987 654" << QStringList{"e2"};
        QTest::newRow("ungrouped ID") << "all" << "5666" << QStringList{"e3", "e5"};
        QTest::newRow("no alias searches as empty") << "all" << "987" << QStringList{"e2"};
        QTest::newRow("none") << "outgoing" << "987" << QStringList{};
    }
    void historyFilterAndSearch() {
        QFETCH(QString, filter);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        const auto rows = HistoryListRules::rows(sampleHistory(), *historyFilterFromName(filter), query,
                                                 QDateTime::fromString(QStringLiteral("2024-05-10T12:00:00"), Qt::ISODate));
        QCOMPARE(ids(rows), expected);
    }

    void dayHeadings_data() {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QStringList>("starts");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("today and two days ago")
            << "2024-05-10T12:00:00" << QStringList{"2024-05-10T08:00:00", "2024-05-08T09:00:00"}
            << QStringList{"Today", "Earlier"};
        QTest::newRow("one heading per day")
            << "2024-05-10T12:00:00"
            << QStringList{"2024-05-10T11:00:00", "2024-05-10T00:00:00", "2024-05-09T23:59:59", "2024-05-09T00:00:00",
                           "2024-05-08T23:59:59", "2024-04-01T10:00:00"}
            << QStringList{"Today", "-", "Yesterday", "-", "Earlier", "-"};
        QTest::newRow("just after midnight")
            << "2024-05-10T00:00:30" << QStringList{"2024-05-10T00:00:00", "2024-05-09T23:59:59"}
            << QStringList{"Today", "Yesterday"};
        QTest::newRow("a later start still counts as today")
            << "2024-05-10T12:00:00" << QStringList{"2024-05-11T09:00:00", "2024-05-10T09:00:00"}
            << QStringList{"Today", "-"};
        // 31 March 2024 had 23 hours in Berlin: 24 hours back from 1 April 01:00 is still
        // 31 March, but 30 March 23:30 is the day before yesterday.
        QTest::newRow("over the spring-forward night")
            << "2024-04-01T01:00:00" << QStringList{"2024-03-31T00:00:00", "2024-03-30T23:30:00"}
            << QStringList{"Yesterday", "Earlier"};
        QTest::newRow("over the fall-back night")
            << "2024-10-28T00:30:00" << QStringList{"2024-10-27T00:10:00", "2024-10-26T23:50:00"}
            << QStringList{"Yesterday", "Earlier"};
    }
    void dayHeadings() {
        QFETCH(QString, now);
        QFETCH(QStringList, starts);
        QFETCH(QStringList, expected);
        std::vector<HistoryEntry> entries;
        int n = 0;
        for (const QString& start : starts) {
            entries.push_back(entry(QStringLiteral("e%1").arg(++n), "123456789", "", SessionDirection::outgoing,
                                    SessionOutcome::completed, start));
        }
        const auto rows = HistoryListRules::rows(entries, HistoryFilter::all, QString(),
                                                 QDateTime::fromString(now, Qt::ISODate));
        QCOMPARE(headings(rows), expected);
    }

    void headingsFollowTheShownEntries() {
        // The filter hides entries between days; each shown day still gets exactly one heading.
        const auto rows = HistoryListRules::rows(sampleHistory(), HistoryFilter::outgoing, QString(),
                                                 QDateTime::fromString(QStringLiteral("2024-05-10T12:00:00"), Qt::ISODate));
        QCOMPARE(ids(rows), (QStringList{"e1", "e3", "e5"}));
        QCOMPARE(headings(rows), (QStringList{"Today", "Yesterday", "Earlier"}));
    }

    void recentStrip_data() {
        QTest::addColumn<QStringList>("peers");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << QStringList{} << QStringList{};
        QTest::newRow("one device many entries") << QStringList{"111111111", "111111111", "111111111"}
                                                 << QStringList{"e1"};
        QTest::newRow("two distinct, the newest of each")
            << QStringList{"111111111", "111111111", "222222222", "333333333"} << QStringList{"e1", "e3"};
        QTest::newRow("at most two") << QStringList{"111111111", "222222222", "333333333"} << QStringList{"e1", "e2"};
    }
    void recentStrip() {
        QFETCH(QStringList, peers);
        QFETCH(QStringList, expected);
        std::vector<HistoryEntry> entries;
        int n = 0;
        for (const QString& peer : peers) {
            ++n;
            // Failed and declined attempts count like any other.
            entries.push_back(entry(QStringLiteral("e%1").arg(n), peer, "", SessionDirection::incoming,
                                    n % 2 ? SessionOutcome::failed : SessionOutcome::declined,
                                    QStringLiteral("2024-05-10T1%1:00:00").arg(9 - n)));
        }
        QStringList got;
        for (const HistoryEntry& e : HistoryListRules::recentDevices(entries)) got << e.id();
        QCOMPARE(got, expected);
    }

    void editorValidation_data() {
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("idError");
        QTest::addColumn<QString>("nameError");
        const QString enterId = QStringLiteral("Enter a nine-digit device ID.");
        const QString saved = QStringLiteral("This device is already saved. Edit its existing entry.");
        const QString name = QStringLiteral("Enter a name for this device.");
        QTest::newRow("valid new") << true << "123 456 780" << "Office" << "" << "";
        QTest::newRow("empty form") << true << "" << "" << enterId << name;
        QTest::newRow("eight digits") << true << "123 456 78" << "Office" << enterId << "";
        QTest::newRow("leading zero") << true << "012 345 678" << "Office" << enterId << "";
        QTest::newRow("already saved here") << true << "123 456 789" << "Office" << saved << "";
        QTest::newRow("saved only in another scope") << true << "222 333 444" << "Office" << "" << "";
        QTest::newRow("blank name") << true << "123 456 780" << "   " << "" << name;
        QTest::newRow("editing keeps its own ID") << false << "123 456 789" << "Renamed" << "" << "";
    }
    void editorValidation() {
        QFETCH(bool, isNew);
        QFETCH(QString, id);
        QFETCH(QString, alias);
        QFETCH(QString, idError);
        QFETCH(QString, nameError);
        DeviceEditorFields fields;
        fields.idText = id;
        fields.alias = alias;
        const QSet<QString> existing{QStringLiteral("123456789")};
        const DeviceEditorErrors errors = DeviceEditorForm::validate(fields, isNew, existing);
        QCOMPARE(errors.id.value_or(QString()), idError);
        QCOMPARE(errors.name.value_or(QString()), nameError);
        QCOMPARE(errors.valid(), idError.isEmpty() && nameError.isEmpty());
    }

    void idFieldFormatting_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("groups of three") << "123456789" << "123 456 789";
        QTest::newRow("partial") << "1234" << "123 4";
        QTest::newRow("letters and spaces dropped") << "12a 3-45" << "123 45";
        QTest::newRow("at most nine digits") << "1234567890123" << "123 456 789";
        QTest::newRow("empty") << "" << "";
    }
    void idFieldFormatting() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QCOMPARE(DeviceEditorForm::formatIdInput(typed), shown);
    }

    void editorBuildsTrimmedDeviceAndKeepsLastConnected() {
        const SavedDevice edited(QStringLiteral("123456789"), scopeA, QStringLiteral("Office"), QStringLiteral("n"),
                                 QStringLiteral("g"), true, localTime(QStringLiteral("2024-05-01T09:30:00")));
        DeviceEditorFields fields = DeviceEditorForm::initialFields(edited);
        QCOMPARE(fields.idText, QStringLiteral("123 456 789"));
        QCOMPARE(fields.alias, QStringLiteral("Office"));
        QVERIFY(fields.favorite);
        fields.alias = QStringLiteral("  Front desk ");
        fields.group = QStringLiteral(" Floor 2 ");
        fields.notes = QStringLiteral(" by the door\n");
        fields.favorite = false;
        const SavedDevice built = DeviceEditorForm::build(fields, edited, scopeA);
        QCOMPARE(built, SavedDevice(QStringLiteral("123456789"), scopeA, QStringLiteral("Front desk"),
                                    QStringLiteral("by the door"), QStringLiteral("Floor 2"), false,
                                    edited.lastConnected()));

        DeviceEditorFields fresh = DeviceEditorForm::initialFields(std::nullopt);
        QVERIFY(fresh.idText.isEmpty() && fresh.alias.isEmpty() && !fresh.favorite);
        fresh.idText = QStringLiteral("987 654 321");
        fresh.alias = QStringLiteral("New");
        const SavedDevice added = DeviceEditorForm::build(fresh, std::nullopt, scopeA);
        QCOMPARE(added.peerId(), QStringLiteral("987654321"));
        QCOMPARE(added.serverKey(), scopeA);
        QVERIFY(!added.lastConnected());
    }

    void historyCardTexts_data() {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<int>("direction");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("route");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("status");
        QTest::newRow("outgoing direct completed")
            << "Office" << int(SessionDirection::outgoing) << qint64(65) << int(ConnectionRoute::direct)
            << int(SessionOutcome::completed) << "Office" << "Outgoing · 2024-05-10 09:05 · 01:05 · Direct" << "Completed";
        QTest::newRow("incoming relayed declined, no alias")
            << "" << int(SessionDirection::incoming) << qint64(0) << int(ConnectionRoute::relayed)
            << int(SessionOutcome::declined) << "123 456 789" << "Incoming · 2024-05-10 09:05 · 00:00 · Relayed"
            << "Declined";
        QTest::newRow("long, route unknown, wrong password")
            << "" << int(SessionDirection::outgoing) << qint64(3725) << int(ConnectionRoute::unknown)
            << int(SessionOutcome::wrongPassword) << "123 456 789"
            << "Outgoing · 2024-05-10 09:05 · 01:02:05 · Route unavailable" << "Wrong password";
        QTest::newRow("failed") << "X" << int(SessionDirection::incoming) << qint64(1) << int(ConnectionRoute::direct)
                                << int(SessionOutcome::failed) << "X" << "Incoming · 2024-05-10 09:05 · 00:01 · Direct"
                                << "Failed";
    }
    void historyCardTexts() {
        QFETCH(QString, alias);
        QFETCH(int, direction);
        QFETCH(qint64, seconds);
        QFETCH(int, route);
        QFETCH(int, outcome);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(QString, status);
        const HistoryEntry e = entry("e", "123456789", alias, SessionDirection(direction), SessionOutcome(outcome),
                                     "2024-05-10T09:05:00", seconds, ConnectionRoute(route));
        QCOMPARE(RecordTexts::historyTitle(e), title);
        QCOMPARE(RecordTexts::historyDetail(e), detail);
        QCOMPARE(RecordTexts::outcomeLabel(e.outcome()), status);
    }

    void importNoticeCountsDevices_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << "Imported 0 devices.";
        QTest::newRow("one") << 1 << "Imported 1 device.";
        QTest::newRow("many") << 12 << "Imported 12 devices.";
    }
    void importNoticeCountsDevices() {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(RecordTexts::imported(count), text);
    }

    void lastConnectedLine() {
        QCOMPARE(RecordTexts::lastConnectedLine(deviceFrom("A|123456789||||")), QStringLiteral("Never connected"));
        QCOMPARE(RecordTexts::lastConnectedLine(deviceFrom("A|123456789||||2024-05-01T00:30:00")),
                 QStringLiteral("Last connected: 2024-05-01"));
    }
};

QTEST_GUILESS_MAIN(TestRecordListRules)
#include "tst_record_list_rules.moc"
