/*
 * Checks the JSON-file preferences store, and the LocalStorage layer above it, against real files
 * in a temporary profile. Each case builds its own TempProfile, so nothing one case writes can
 * reach another. Coroutines are run to their end with runTask, which lets the tests call the
 * stores as if they were synchronous. Results are often checked twice, once through the store and
 * once by parsing the file directly, so the layout on disk is held fixed as well as the API. A
 * stub credential store stands in where deletion has to fail or hang.
 */
#include "platform/storage/file_credential_store.h"
#include "platform/storage/json_file_preferences_store.h"
#include "services/settings/local_storage.h"
#include "task_runner.h"
#include "temp_profile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QTest>

using namespace std::chrono_literals;
using corvana::testing::runTask;

namespace {

// A missing file, unparsable text and a document that is not an object all give an empty object.
// Callers therefore compare with expected content, which an empty object cannot match.
QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// WriteOnly truncates, so earlier content is replaced. The QFile closes on return, which flushes
// the text before a store opens the same path.
void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A credential store whose deletion never finishes, or fails.
class StuckCredentialStore final : public corvana::SecureCredentialStore {
public:
    explicit StuckCredentialStore(bool fail) : m_fail(fail) {}
    // The co_await below makes this a coroutine, so the exception is kept in the task and rethrown
    // where the caller awaits it, not at the call itself.
    QCoro::Task<> remove(QString) override {
        if (m_fail) throw std::runtime_error("store unavailable");
        // Far beyond the 5 s the test allows, so for the test this deletion never finishes.
        co_await corvana::testing::sleep(60s);
    }

private:
    bool m_fail;
};

} // namespace

class TestLocalStorage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Absence is not an error: the read gives an empty optional, and reading alone must not create
    // the file.
    void missingFileReadsAsNoValue() {
        corvana::testing::TempProfile profile;
        corvana::JsonFilePreferencesStore store(profile.preferencesFile());
        QCOMPARE(runTask(store.getString(QStringLiteral("k"))), std::optional<QString>());
        QVERIFY(!QFile::exists(profile.preferencesFile()));
    }

    // Each write has to carry over the keys already in the file. After a, the window list and b
    // are written and b is removed, exactly a and the list must remain. QJsonObject returns its
    // keys sorted, so comparing with a fixed list is reliable.
    void writesKeepOtherKeysAndReplaceFile() {
        corvana::testing::TempProfile profile;
        corvana::JsonFilePreferencesStore store(profile.preferencesFile());
        // Non-ASCII text shows that the value survives the trip through the file's encoding.
        runTask(store.setString(QStringLiteral("a"), QString::fromUtf8("ä €")));
        runTask(store.setStringList(QStringLiteral("corvana.window.v1"), {QStringLiteral("1"), QStringLiteral("2")}));
        runTask(store.setString(QStringLiteral("b"), QStringLiteral("x")));
        runTask(store.remove(QStringLiteral("b")));
        const QJsonObject object = readJson(profile.preferencesFile());
        QCOMPARE(object.keys(), (QStringList{"a", "corvana.window.v1"}));
        QCOMPARE(runTask(store.getString(QStringLiteral("a"))).value(), QString::fromUtf8("ä €"));
        QCOMPARE(runTask(store.getStringList(QStringLiteral("corvana.window.v1"))).value(),
                 (QStringList{"1", "2"}));
        // A key of the other kind reads as no value.
        QVERIFY(!runTask(store.getStringList(QStringLiteral("a"))).has_value());
    }

    void aNewPreferencesFileIsForTheOwnerOnly() {
        corvana::testing::TempProfile profile;
        // The test does not create the Corvana subdirectory itself, so the first write depends on
        // the store making it.
        const QString file = profile.path() + QStringLiteral("/Corvana/preferences.json");
        corvana::JsonFilePreferencesStore store(file);
        runTask(store.setString(QStringLiteral("a"), QStringLiteral("x")));
        runTask(store.setString(QStringLiteral("b"), QStringLiteral("y"))); // replaced, still private
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        // Masking with the six group and other bits leaves the owner's bits out of the comparison.
        // The directory is held to the same rule below, since its permissions decide who can list
        // or replace the file.
        QCOMPARE(QFileInfo(file).permissions() & others, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(QFileInfo(file).absolutePath()).permissions() & others, QFileDevice::Permissions());
    }

    // A read of unparsable content must throw instead of reporting no value, so a caller can tell
    // damage from absence. The next write succeeds with a fresh file, and the damaged bytes are
    // kept under another name.
    void damagedFileFailsReadsAndIsMovedAsideOnWrite() {
        corvana::testing::TempProfile profile;
        writeText(profile.preferencesFile(), "{not json");
        corvana::JsonFilePreferencesStore store(profile.preferencesFile());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(store.getString(QStringLiteral("a"))));
        runTask(store.setString(QStringLiteral("a"), QStringLiteral("1")));
        QCOMPARE(readJson(profile.preferencesFile()).value(QStringLiteral("a")).toString(), QStringLiteral("1"));
        // The name's ending varies, hence the pattern. Exactly one match shows that the failed
        // read and the write together left a single copy.
        const QStringList aside = QDir(profile.path()).entryList({QStringLiteral("preferences.json.damaged-*")});
        QCOMPARE(aside.size(), 1);
        QFile kept(QDir(profile.path()).filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{not json"));
    }

    void deviceIdRoundTripPerServer() {
        corvana::testing::TempProfile profile;
        auto services = profile.platformServices();
        corvana::LocalStorage storage(services.preferencesStore(), services.secureCredentialStore());
        const QString a = QStringLiteral("ws://127.0.0.1:8080");
        const QString b = QStringLiteral("wss://other.example/ws");
        // Before anything is saved, the server has no id and the load gives an empty optional.
        QVERIFY(!runTask(storage.loadDeviceId(a)).has_value());
        runTask(storage.saveDeviceId(a, QStringLiteral("123456789")));
        runTask(storage.saveDeviceId(b, QStringLiteral("987654321")));
        QCOMPARE(runTask(storage.loadDeviceId(a)).value(), QStringLiteral("123456789"));
        QCOMPARE(runTask(storage.loadDeviceId(b)).value(), QStringLiteral("987654321"));
        // Pins the exact key under which the id is stored. If the way a key is formed from the
        // server address changed, ids already on disk would no longer be found.
        QCOMPARE(readJson(profile.preferencesFile())
                     .value(QStringLiteral("corvana.device_id.d3M6Ly8xMjcuMC4wLjE6ODA4MA=="))
                     .toString(),
                 QStringLiteral("123456789"));
    }

    // Loading settings also removes the old entry from the credentials file. Its value is not
    // taken over: the result equals default settings, and the unrelated entry stays.
    void loadSettingsDeletesLegacyEntryOnly() {
        corvana::testing::TempProfile profile;
        writeText(profile.credentialsFile(), R"({"corvana.settings.v1":"old","other":"keep"})");
        auto services = profile.platformServices();
        corvana::LocalStorage storage(services.preferencesStore(), services.secureCredentialStore());
        const corvana::AppSettings settings = runTask(storage.loadSettings());
        QCOMPARE(settings, corvana::AppSettings());
        const QJsonObject left = readJson(profile.credentialsFile());
        QCOMPARE(left.keys(), QStringList{"other"});
        // After the entry is deleted, the credentials file must not be readable by group or
        // others.
        QCOMPARE(QFile(profile.credentialsFile()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
    }

    void loadSettingsIgnoresFailureAndTimeout_data() {
        QTest::addColumn<bool>("fail");
        QTest::newRow("failure") << true;
        QTest::newRow("time-out") << false;
    }
    // Deleting the legacy entry is a side task, so neither an exception nor a hang there may keep
    // the settings from loading. In both rows the defaults come back.
    void loadSettingsIgnoresFailureAndTimeout() {
        QFETCH(bool, fail);
        corvana::testing::TempProfile profile;
        corvana::LocalStorage storage(profile.platformServices().preferencesStore(),
                                      std::make_shared<StuckCredentialStore>(fail));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runTask(storage.loadSettings(), 5s), corvana::AppSettings());
        // Tighter than the 5 s given to runTask: loadSettings has to give up on the stuck deletion
        // by itself, in under 4 s.
        QVERIFY(clock.elapsed() < 4000);
    }
};

QTEST_GUILESS_MAIN(TestLocalStorage)
#include "tst_local_storage.moc"
