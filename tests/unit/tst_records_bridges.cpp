// What joins the records pages to the rest of the program: the window's file dialogs as the
// records services ask for them, and launch at login as the Settings screen reads and flips it.
#include "features/records/file_dialog_requests.h"
#include "features/settings/startup_launch_at_login.h"
#include "services/desktop/startup_enabled_controller.h"
#include "services/desktop/startup_service.h"
#include "task_runner.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace corvana;
using namespace corvana::testing;

namespace {

// A startup service whose reads and writes are counted and can fail; a read can be held until
// released, so a test sees the provider while it loads.
class FakeStartup final : public StartupService {
public:
    bool stored = false;
    bool failRead = false;
    bool failWrite = false;
    int reads = 0;
    int writes = 0;
    std::optional<Completion<void>> gate;

    QCoro::Task<bool> isEnabled() override {
        ++reads;
        if (gate) {
            const Completion<void> wait = *gate;
            co_await wait;
        }
        if (failRead) throw std::runtime_error("access denied");
        const bool value = stored;
        co_return value;
    }
    QCoro::Task<> setEnabled(bool enabled) override {
        ++writes;
        if (failWrite) throw std::runtime_error("read-only");
        stored = enabled;
        co_return;
    }
};

} // namespace

class TstRecordsBridges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nameFiltersListEachGroupsExtensions() {
        const QStringList filters = FileDialogRequests::nameFilters(
            {FileTypeGroup{QStringLiteral("JSON"), {QStringLiteral("json")}, {}},
             FileTypeGroup{QStringLiteral("Text"), {QStringLiteral("txt"), QStringLiteral("log")}, {}}});
        QCOMPARE(filters, QStringList({QStringLiteral("JSON (*.json)"), QStringLiteral("Text (*.txt *.log)")}));
    }

    void withoutADialogHostARequestFails() {
        FileDialogRequests requests;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(requests.openFile({})));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(requests.saveLocation(QStringLiteral("a.json"), {})));
    }

    void theHostsAnswerIsTheChosenPath_data() {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QUrl>("answer");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("save, chosen") << true << QUrl::fromLocalFile(QStringLiteral("/tmp/out.json"))
                                      << std::optional<QString>(QStringLiteral("/tmp/out.json"));
        QTest::newRow("save, cancelled") << true << QUrl() << std::optional<QString>();
        QTest::newRow("open, chosen") << false << QUrl::fromLocalFile(QStringLiteral("/tmp/in.json"))
                                      << std::optional<QString>(QStringLiteral("/tmp/in.json"));
        QTest::newRow("open, not a local file") << false << QUrl(QStringLiteral("https://example.com/a.json"))
                                                << std::optional<QString>();
    }

    void theHostsAnswerIsTheChosenPath() {
        QFETCH(bool, save);
        QFETCH(QUrl, answer);
        QFETCH(std::optional<QString>, expected);
        FileDialogRequests requests;
        int asked = 0;
        QUrl suggested;
        connect(&requests, &FileDialogRequests::saveRequested, this,
                [&](int id, const QUrl&, const QUrl& file, const QStringList& filters) {
                    ++asked;
                    suggested = file;
                    QCOMPARE(filters, QStringList({QStringLiteral("JSON (*.json)")}));
                    // Answers for other requests change nothing.
                    requests.answer(id + 100, QUrl::fromLocalFile(QStringLiteral("/elsewhere")));
                    QMetaObject::invokeMethod(this, [&requests, id, answer] { requests.answer(id, answer); },
                                              Qt::QueuedConnection);
                });
        connect(&requests, &FileDialogRequests::openRequested, this, [&](int id, const QUrl&, const QStringList&) {
            ++asked;
            QMetaObject::invokeMethod(this, [&requests, id, answer] { requests.answer(id, answer); },
                                      Qt::QueuedConnection);
        });
        const std::vector<FileTypeGroup> json{FileTypeGroup{QStringLiteral("JSON"), {QStringLiteral("json")}, {}}};
        const std::optional<QString> path = save ? runTask(requests.saveLocation(QStringLiteral("book.json"), json))
                                                 : runTask(requests.openFile(json));
        QCOMPARE(asked, 1);
        QCOMPARE(path, expected);
        if (save) QVERIFY(suggested.toLocalFile().endsWith(QStringLiteral("/book.json")));
    }

    void aHostThatGoesAwayCancelsItsRequests() {
        FileDialogRequests requests;
        connect(&requests, &FileDialogRequests::openRequested, this, [&](int, const QUrl&, const QStringList&) {
            QMetaObject::invokeMethod(this, [&requests] { requests.cancelAll(); }, Qt::QueuedConnection);
        });
        QCOMPARE(runTask(requests.openFile({})), std::optional<QString>());
    }

    void launchAtLoginReadsWhatTheProviderHolds() {
        FakeStartup service;
        service.stored = true;
        service.gate.emplace();
        StartupEnabledController provider(service);
        StartupLaunchAtLogin launch(service, provider);
        QVERIFY(provider.isLoading());
        // The read waits for the provider rather than asking the system a second time.
        QMetaObject::invokeMethod(this, [&service] { service.gate->resolve(); }, Qt::QueuedConnection);
        QVERIFY(runTask(launch.isEnabled()));
        QCOMPARE(service.reads, 1);
        service.gate.reset();
        QVERIFY(runTask(launch.isEnabled()));
        QCOMPARE(service.reads, 1);
    }

    void aSwitchWritesAndHasTheProviderReadAgain_data() {
        QTest::addColumn<bool>("failWrite");
        QTest::newRow("written") << false;
        QTest::newRow("refused") << true;
    }

    void aSwitchWritesAndHasTheProviderReadAgain() {
        QFETCH(bool, failWrite);
        FakeStartup service;
        service.failWrite = failWrite;
        StartupEnabledController provider(service);
        StartupLaunchAtLogin launch(service, provider);
        QVERIFY(!runTask(launch.isEnabled()));
        QCOMPARE(service.reads, 1);
        if (failWrite) {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(launch.setEnabled(true)));
        } else {
            runTask(launch.setEnabled(true));
        }
        QCOMPARE(service.writes, 1);
        // Either way the system is read again, and the switch shows what it holds.
        QCOMPARE(runTask(launch.isEnabled()), !failWrite);
        QCOMPARE(service.reads, 2);
        QCOMPARE(provider.isEnabled(), !failWrite);
    }

    void anUnreadableStateFailsTheRead() {
        FakeStartup service;
        service.failRead = true;
        StartupEnabledController provider(service);
        StartupLaunchAtLogin launch(service, provider);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(launch.isEnabled()));
        QVERIFY(provider.isFailed());
    }
};

QTEST_GUILESS_MAIN(TstRecordsBridges)
#include "tst_records_bridges.moc"
