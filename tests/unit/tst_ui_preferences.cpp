/*
 * Checks how UI preferences travel between JSON text and memory, how a controller applies edits to
 * them, and which events the UI log keeps. The storage tests write to a JSON file in a fresh
 * temporary profile, and runTask drives a coroutine to its result before it is compared. Tests
 * plant or read raw text through the underlying store, while UiPreferencesStore and the controller
 * work on top of the same one. A wrapper whose writes can be made to fail shows what remains after
 * a failed save.
 */
#include "models/format_error.h"
#include "models/session_state.h"
#include "models/signaling_state.h"
#include "models/ui_preferences.h"
#include "platform/async/user_error.h"
#include "platform/storage/json_file_preferences_store.h"
#include "services/records/ui_event_log.h"
#include "services/records/ui_preferences_controller.h"
#include "services/records/ui_preferences_store.h"
#include "task_runner.h"
#include "temp_profile.h"

#include <QSignalSpy>
#include <QTest>

using namespace corvana;
using corvana::testing::runTask;

namespace {

// Turns the outcome of a call into comparable text: the message of the two application errors, a
// fixed word for other standard exceptions, and an empty string when nothing was thrown. The
// std::exception handler stays last because handlers are tried in order and it would also catch
// types derived from it.
QString errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const corvana::FormatError& e) {
        return e.message();
    } catch (const UserError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("other");
    }
    return {};
}

// A preferences store whose writes can be made to fail.
class FlakyStore final : public PreferencesStore {
public:
    explicit FlakyStore(std::shared_ptr<PreferencesStore> inner) : m_inner(std::move(inner)) {}
    bool failWrites = false;
    QCoro::Task<std::optional<QString>> getString(QString key) override { return m_inner->getString(key); }
    QCoro::Task<std::optional<QStringList>> getStringList(QString key) override { return m_inner->getStringList(key); }
    QCoro::Task<> setString(QString key, QString value) override {
        // Read on each call, so a test can switch it between edits. Lists and removals still reach
        // the inner store.
        if (failWrites) return fail();
        return m_inner->setString(key, value);
    }
    QCoro::Task<> setStringList(QString key, QStringList value) override { return m_inner->setStringList(key, value); }
    QCoro::Task<> remove(QString key) override { return m_inner->remove(key); }

private:
    static QCoro::Task<> fail() {
        throw std::runtime_error("disk full");
        // Never reached, but it makes this function a coroutine. The exception is therefore kept
        // in the returned task and comes out when that is awaited; without this line the throw
        // would leave setString directly.
        co_return;
    }
    std::shared_ptr<PreferencesStore> m_inner;
};

} // namespace

class TestUiPreferences : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reading_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // JSON text of the result, or the error
        const QString defaults = QStringLiteral(R"({"schemaVersion":1,"theme":"system","startMinimized":false,"retentionDays":90,"logLevel":"warning"})");
        QTest::newRow("nothing stored") << QString() << defaults;
        QTest::newRow("round trip") << R"({"schemaVersion":1,"theme":"dark","startMinimized":true,"retentionDays":30,"logLevel":"info"})"
                                    << R"({"schemaVersion":1,"theme":"dark","startMinimized":true,"retentionDays":30,"logLevel":"info"})";
        QTest::newRow("45 days") << R"({"schemaVersion":1,"retentionDays":45})" << defaults;
        QTest::newRow("days as text") << R"({"schemaVersion":1,"retentionDays":"30"})" << defaults;
        // Null is a value of its own for the retention and survives loading, unlike the rejected
        // 45 and "30" above, which give 90.
        QTest::newRow("null days") << R"({"schemaVersion":1,"retentionDays":null})"
                                   << R"({"schemaVersion":1,"theme":"system","startMinimized":false,"retentionDays":null,"logLevel":"warning"})";
        // A missing retention also reads as null, not as the default 90. The next three rows
        // therefore store 90 themselves to end up at the defaults.
        QTest::newRow("missing days") << R"({"schemaVersion":1})"
                                      << R"({"schemaVersion":1,"theme":"system","startMinimized":false,"retentionDays":null,"logLevel":"warning"})";
        QTest::newRow("unknown theme") << R"({"schemaVersion":1,"theme":"sepia","retentionDays":90})" << defaults;
        QTest::newRow("unknown level") << R"({"schemaVersion":1,"logLevel":"debug","retentionDays":90})" << defaults;
        QTest::newRow("minimised not exactly true") << R"({"schemaVersion":1,"startMinimized":"true","retentionDays":90})" << defaults;
        QTest::newRow("version 2") << R"({"schemaVersion":2})" << "Unknown settings version";
        QTest::newRow("not an object") << R"([1])" << "other";
        QTest::newRow("bad JSON") << R"({"schemaVersion":)" << "other";
    }
    void reading() {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        corvana::testing::TempProfile profile;
        auto prefs = std::make_shared<JsonFilePreferencesStore>(profile.preferencesFile());
        // An empty row leaves the key unwritten, so load() meets a missing value rather than an
        // empty text.
        if (!stored.isEmpty()) runTask(prefs->setString(QStringLiteral("corvana.ui.v1"), stored));
        UiPreferencesStore store(prefs);
        // Expected JSON starts with a brace, so other text is taken as the error. The early return
        // matters because a further load() would throw outside errorOf.
        if (!expected.startsWith(QLatin1Char('{'))) {
            QCOMPARE(errorOf([&] { runTask(store.load()); }), expected);
            return;
        }
        QCOMPARE(runTask(store.load()).toJsonText(), expected);
    }

    void copyWithAndSave() {
        const UiPreferences prefs;
        QCOMPARE(prefs.copyWith(ThemeMode::light).retentionDays(), std::optional<int>(90));
        // Nullopt for the days means leave them alone, so it cannot also mean clear them. The
        // fifth argument does that: 90 becomes no value.
        QCOMPARE(prefs.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, true).retentionDays(), std::optional<int>());
        QCOMPARE(prefs.copyWith(std::nullopt, true, 30).retentionDays(), std::optional<int>(30));
        corvana::testing::TempProfile profile;
        auto prefsStore = std::make_shared<JsonFilePreferencesStore>(profile.preferencesFile());
        UiPreferencesStore store(prefsStore);
        runTask(store.save(prefs.copyWith(ThemeMode::dark)));
        // Reading the raw text past UiPreferencesStore pins down the key, the field order and that
        // unchanged fields are written too.
        QCOMPARE(runTask(prefsStore->getString(QStringLiteral("corvana.ui.v1"))).value(),
                 QStringLiteral(R"({"schemaVersion":1,"theme":"dark","startMinimized":false,"retentionDays":90,"logLevel":"warning"})"));
    }

    void controllerQueuesEditsAndKeepsStateWhenASaveFails() {
        corvana::testing::TempProfile profile;
        auto flaky = std::make_shared<FlakyStore>(std::make_shared<JsonFilePreferencesStore>(profile.preferencesFile()));
        UiPreferencesStore store(flaky);
        UiPreferencesController controller(store);
        // Edits made before the load finishes wait for it and apply in order.
        auto first = controller.editPreferences([](const UiPreferences& p) { return p.copyWith(ThemeMode::dark); });
        // This edit names only startMinimized, so the dark theme checked below survives only if it
        // starts from the first edit's result, not from the loaded value.
        auto second = controller.editPreferences([](const UiPreferences& p) { return p.copyWith(std::nullopt, true); });
        runTask(std::move(first));
        runTask(std::move(second));
        QCOMPARE(controller.state().value()->theme(), ThemeMode::dark);
        QVERIFY(controller.state().value()->startMinimized());
        flaky->failWrites = true;
        QCOMPARE(errorOf([&] {
                     runTask(controller.editPreferences([](const UiPreferences& p) { return p.copyWith(ThemeMode::light); }));
                 }),
                 QStringLiteral("other"));
        // Still dark, not light: an edit that could not be saved does not become the state.
        QCOMPARE(controller.state().value()->theme(), ThemeMode::dark);
        flaky->failWrites = false;
        runTask(controller.editPreferences([](const UiPreferences& p) { return p.copyWith(std::nullopt, std::nullopt, 30); }));
        // The failed save neither blocked later edits nor left file and memory apart. Both hold
        // dark, minimised and 30 days.
        QCOMPARE(runTask(store.load()), controller.state().value().value());
    }

    void aFailedLoadLeavesTheControllerInErrorUntilAnEdit() {
        corvana::testing::TempProfile profile;
        auto prefs = std::make_shared<JsonFilePreferencesStore>(profile.preferencesFile());
        runTask(prefs->setString(QStringLiteral("corvana.ui.v1"), QStringLiteral(R"({"schemaVersion":2})")));
        UiPreferencesStore store(prefs);
        UiPreferencesController controller(store);
        // Loading starts without an edit, so the test waits for it to settle before it looks at
        // the error.
        QVERIFY(corvana::testing::waitUntil([&] { return controller.state().status() != AsyncValue<UiPreferences>::Status::loading; }));
        QCOMPARE(controller.state().error(), QStringLiteral("Unknown settings version"));
        runTask(controller.editPreferences([](const UiPreferences& p) { return p.copyWith(ThemeMode::light); }));
        QCOMPARE(controller.state().value()->theme(), ThemeMode::light);
        // The edit started from the defaults. The stored text has no retentionDays, which would
        // have read as null, so 90 cannot come from there.
        QCOMPARE(controller.state().value()->retentionDays(), std::optional<int>(90));
    }

    void eventLogLevels_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("error") << "error" << QStringList{"session.idle"};
        QTest::newRow("warning") << "warning" << QStringList{"signaling.reconnecting", "session.idle"};
        QTest::newRow("info") << "info"
                              << QStringList{"signaling.connected", "signaling.reconnecting", "session.connected",
                                             "session.idle", "page.addressBook"};
        QTest::newRow("unknown level keeps all") << "verbose"
                                                 << QStringList{"signaling.connected", "signaling.reconnecting", "session.connected",
                                                                "session.idle", "page.addressBook"};
    }
    void eventLogLevels() {
        QFETCH(QString, level);
        QFETCH(QStringList, kept);
        UiEventLog log;
        log.setLevel(level);
        // The second argument marks an error and the third a warning. An event with neither is
        // missing from the error and warning rows.
        log.record(QStringLiteral("signaling.connected"), false, false);
        log.record(QStringLiteral("signaling.reconnecting"), false, true);
        log.record(QStringLiteral("session.connected"), false);
        log.record(QStringLiteral("session.idle"), true);
        log.record(QStringLiteral("page.addressBook"));
        // The last three are flagged as errors, yet no row expects them. They are refused for
        // their names, whatever the level.
        log.record(QStringLiteral("session.peer 123456789"), true);
        log.record(QStringLiteral("password.wrong"), true);
        log.record(QStringLiteral("session.connected2"), true);
        QCOMPARE(log.events(), kept);
    }

    void eventLogNamesSignalingSessionAndPages_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("warning") << "warning" << QStringList{"signaling.reconnecting", "session.connected"};
        QTest::newRow("info") << "info"
                              << QStringList{"signaling.connected", "signaling.reconnecting", "session.connected",
                                             "session.connected", "page.addressBook"};
    }
    void eventLogNamesSignalingSessionAndPages() {
        QFETCH(QString, level);
        QFETCH(QStringList, kept);
        UiEventLog log;
        log.setLevel(level);
        log.recordSignaling(SignalingState(SignalingStatus::connected, QStringLiteral("123456789"), QString(), false));
        log.recordSignaling(SignalingState(SignalingStatus::reconnecting, std::nullopt, QStringLiteral("Lost"), false));
        SessionState session = SessionState::initial().withPhase(SessionPhase::connected, QStringLiteral("Connected."));
        log.recordSession(session);
        // The phase is unchanged, but true marks the message as an error. The name therefore
        // appears twice at info and once at warning, and the message texts do not appear at all.
        log.recordSession(session.withMessage(QStringLiteral("Trouble."), true));
        log.recordPage(QStringLiteral("addressBook"));
        QCOMPARE(log.events(), kept);
    }

    void eventLogKeepsTheFiftyMostRecent() {
        UiEventLog log;
        log.setLevel(QStringLiteral("info"));
        const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
        // Builds 60 different names from letters alone, since eventLogLevels shows a name with a
        // trailing digit being dropped. The first letter is i % 52 and the second i / 52, so 0
        // gives aa, 51 gives Za and 52 gives ab.
        for (int i = 0; i < 60; ++i) log.record(QStringLiteral("page.") + letters.mid(i % 52, 1) + letters.mid(i / 52, 1));
        QCOMPARE(log.events().size(), 50);
        // The first ten were pushed out. The oldest left is i = 10, giving ka; the newest is i =
        // 59, where 59 % 52 = 7 gives h and 59 / 52 = 1 gives b.
        QCOMPARE(log.events().first(), QStringLiteral("page.ka"));
        QCOMPARE(log.events().last(), QStringLiteral("page.hb"));
    }
};

QTEST_GUILESS_MAIN(TestUiPreferences)
#include "tst_ui_preferences.moc"
