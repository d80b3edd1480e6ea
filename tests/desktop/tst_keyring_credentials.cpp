// Secrets in a real gnome-keyring-daemon on a private session bus, the owner-only file when no
// keyring answers, and the one-time move of a key from the file into the keyring.
//
// The test starts itself again inside `dbus-run-session` with the keyring unlocked in a
// temporary home, and once more without any session bus (a headless host).
#include "platform/storage/file_credential_store.h"
#include "platform/storage/keychain/keychain_credential_store.h"
#include "platform/storage/keyring_or_file_credential_store.h"
#include "task_runner.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace corvana;
using namespace corvana::testing;

namespace {

// Runs the same binary in three roles, told apart by one environment variable. With the variable
// unset, main builds a temporary home and starts the binary twice: under a private session bus
// with an unlocked keyring, then with a bus address that leads nowhere. With it set, main runs the
// Qt tests, and tests meant for the other environment skip themselves. The tests write through one
// store and then look into the keyring and the file separately, so they prove where a secret lies
// and not just that it can be read back.
const char* modeVariable = "CORVANA_KEYRING_MODE";
bool inKeyringSession() { return qgetenv(modeVariable) == "keyring"; }
bool withoutBus() { return qgetenv(modeVariable) == "nobus"; }

// A file that cannot be opened gives an empty string, so a check that some text is absent also
// passes when the file does not exist.
QString fileText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

// A keyring that is there but refuses every write, to show a failed move loses nothing.
class RefusingKeyring final : public SecureCredentialStore {
public:
    QCoro::Task<> remove(QString) override { co_return; }
    // Reporting no value, rather than failing, makes the combined store turn to its file and then
    // attempt the move.
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    // The co_return after the throw is never reached, but it makes this function a coroutine. The
    // exception therefore travels inside the task to whoever awaits it, instead of leaving the
    // call itself.
    QCoro::Task<> write(QString, QString) override {
        throw std::runtime_error("refused");
        co_return;
    }
};

} // namespace

class TestKeyringCredentials : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyringKeepsSecrets() {
        if (!inKeyringSession()) QSKIP("runs inside the keyring session");
        KeychainCredentialStore keyring(QStringLiteral("Corvana test"));
        // A missing key reads as an empty optional, not as an exception.
        QCOMPARE(runTask(keyring.read(QStringLiteral("absent"))), std::optional<QString>());
        runTask(keyring.write(QStringLiteral("device.key"), QStringLiteral("s3cret")));
        QCOMPARE(runTask(keyring.read(QStringLiteral("device.key"))), std::optional<QString>(QStringLiteral("s3cret")));
        // The second write under the same name has to replace the first value.
        runTask(keyring.write(QStringLiteral("device.key"), QStringLiteral("newer")));
        QCOMPARE(runTask(keyring.read(QStringLiteral("device.key"))), std::optional<QString>(QStringLiteral("newer")));
        // Seen from outside the program: the secret is in the keyring.
        QProcess lookup;
        // The lookup matches on the "server" attribute, which has to equal the service name given
        // to the keyring store above.
        lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("--all"),
                                                     QStringLiteral("server"), QStringLiteral("Corvana test")});
        QVERIFY(lookup.waitForFinished(10000));
        // Both output streams are joined, so the check does not depend on which of them carries
        // the secret.
        QVERIFY2(QString::fromUtf8(lookup.readAllStandardOutput() + lookup.readAllStandardError())
                     .contains(QStringLiteral("newer")),
                 "secret-tool does not see the secret");
        runTask(keyring.remove(QStringLiteral("device.key")));
        runTask(keyring.remove(QStringLiteral("device.key"))); // absent: still fine
        QCOMPARE(runTask(keyring.read(QStringLiteral("device.key"))), std::optional<QString>());
    }

    void keyFromTheFileMovesToTheKeyringOnce() {
        if (!inKeyringSession()) QSKIP("runs inside the keyring session");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("credentials.json"));
        auto file = std::make_shared<FileCredentialStore>(path);
        runTask(file->write(QStringLiteral("corvana.deviceKey.abc"), QStringLiteral("old-key")));
        runTask(file->write(QStringLiteral("other"), QStringLiteral("stays")));
        auto keyring = std::make_shared<KeychainCredentialStore>(QStringLiteral("Corvana test"));
        // The store shares both back ends with the test, which can then inspect each side without
        // going through the store.
        KeyringOrFileCredentialStore store(keyring, file);

        // The key is only in the file at this point, so this read has to find it there, copy it to
        // the keyring and drop the file entry.
        QCOMPARE(runTask(store.read(QStringLiteral("corvana.deviceKey.abc"))),
                 std::optional<QString>(QStringLiteral("old-key")));
        QVERIFY(store.usesKeyring());
        QCOMPARE(runTask(keyring->read(QStringLiteral("corvana.deviceKey.abc"))),
                 std::optional<QString>(QStringLiteral("old-key")));
        QVERIFY(!fileText(path).contains(QStringLiteral("old-key")));
        // Only the key that was asked for moves; an entry nobody has read yet stays in the file.
        QVERIFY(fileText(path).contains(QStringLiteral("stays")));
        // From now on the keyring answers.
        QCOMPARE(runTask(store.read(QStringLiteral("corvana.deviceKey.abc"))),
                 std::optional<QString>(QStringLiteral("old-key")));

        // A write goes to the keyring and must also delete the older file entry, or two different
        // values would exist under one name.
        runTask(store.write(QStringLiteral("other"), QStringLiteral("moved-by-write")));
        QVERIFY(!fileText(path).contains(QStringLiteral("stays")));
        QCOMPARE(runTask(keyring->read(QStringLiteral("other"))),
                 std::optional<QString>(QStringLiteral("moved-by-write")));
        // Removing both names also empties the keyring service that the tests of this session
        // share.
        runTask(store.remove(QStringLiteral("other")));
        runTask(store.remove(QStringLiteral("corvana.deviceKey.abc")));
        QCOMPARE(runTask(store.read(QStringLiteral("other"))), std::optional<QString>());
    }

    // Needs no real keyring, so it has no skip. The read finds "value" in the file, the move fails
    // at the keyring's write, and the caller still gets the value while the file keeps it.
    void aRefusedMoveKeepsTheFileCopy() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("credentials.json"));
        auto file = std::make_shared<FileCredentialStore>(path);
        runTask(file->write(QStringLiteral("k"), QStringLiteral("value")));
        KeyringOrFileCredentialStore store(std::make_shared<RefusingKeyring>(), file);
        QCOMPARE(runTask(store.read(QStringLiteral("k"))), std::optional<QString>(QStringLiteral("value")));
        QCOMPARE(runTask(file->read(QStringLiteral("k"))), std::optional<QString>(QStringLiteral("value")));
    }

    void withoutAKeyringTheFileIsUsed() {
        if (!withoutBus()) QSKIP("runs without a session bus");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("credentials.json"));
        auto file = std::make_shared<FileCredentialStore>(path);
        KeyringOrFileCredentialStore store(std::make_shared<KeychainCredentialStore>(QStringLiteral("Corvana test")),
                                           file);
        runTask(store.write(QStringLiteral("k"), QStringLiteral("in-file")), std::chrono::seconds(60));
        QVERIFY(!store.usesKeyring());
        QCOMPARE(runTask(file->read(QStringLiteral("k"))), std::optional<QString>(QStringLiteral("in-file")));
        // The mask keeps just the read bits of group and others: mode 0600 leaves nothing and
        // passes, while 0640 leaves ReadGroup and fails.
        QCOMPARE(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
        QCOMPARE(runTask(store.read(QStringLiteral("k"))), std::optional<QString>(QStringLiteral("in-file")));
    }
};

namespace {

// Runs this test again in a prepared environment; returns its exit code.
int runAgain(const QStringList& command, const QProcessEnvironment& environment) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setProcessEnvironment(environment);
    child.start(command.first(), command.mid(1));
    // A child that does not start within 10 seconds or finish within 200 counts as failed.
    if (!child.waitForStarted(10000) || !child.waitForFinished(200000)) return 1;
    // The exit code means something only after a normal exit, so a crash is turned into 1.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Both children get the variable set, which keeps them from starting children of their own.
    if (!qEnvironmentVariableIsSet(modeVariable)) {
        QCoreApplication app(argc, argv);
        // Has to outlive both runs, because the directory is deleted when this object goes out of
        // scope.
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        const QString self = QCoreApplication::applicationFilePath();
        QProcessEnvironment keyring = environment;
        keyring.insert(QString::fromLatin1(modeVariable), QStringLiteral("keyring"));
        // The keyring daemon unlocks a fresh login keyring with the password on its input, then
        // serves the Secret Service on the private bus; the test runs once it is there.
        const QString script = QStringLiteral("printf testpw | gnome-keyring-daemon --unlock --components=secrets "
                                              ">/dev/null && exec \"$0\" \"$@\"");
        // With sh -c, the word after the script becomes $0 and the rest become $@, so the script's
        // exec starts this binary with the caller's arguments. Because exec replaces the shell,
        // the test's exit code becomes the shell's.
        QStringList inSession{QStringLiteral("dbus-run-session"), QStringLiteral("--"), QStringLiteral("sh"),
                              QStringLiteral("-c"), script, self};
        inSession += app.arguments().mid(1);
        const int withKeyring = runAgain(inSession, keyring);
        QProcessEnvironment noBus = environment;
        noBus.insert(QString::fromLatin1(modeVariable), QStringLiteral("nobus"));
        // Overrides an inherited address too, so the child cannot reach the bus of the desktop it
        // was started from.
        noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        // Names the single slot meant for this environment; the caller's own arguments are not
        // passed on.
        const int withoutKeyring = runAgain({self, QStringLiteral("withoutAKeyringTheFileIsUsed")}, noBus);
        std::printf("keyring session: %d, without a bus: %d\n", withKeyring, withoutKeyring);
        return withKeyring != 0 || withoutKeyring != 0 ? 1 : 0;
    }
    QCoreApplication app(argc, argv);
    TestKeyringCredentials test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyring_credentials.moc"
