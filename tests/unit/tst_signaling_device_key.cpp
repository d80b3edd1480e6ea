/*
 * Checks that credentials written to a JSON file survive overwrites, removals and damage, and that
 * the device key for each server URL is created once and then found again. The stores answer
 * asynchronously, so each call goes through runTask, which hands back the result. Each test builds
 * its own profile, and the file on disk is the only state that two stores in a test share.
 */
#include "platform/storage/file_credential_store.h"
#include "services/signaling/device_key_store.h"
#include "task_runner.h"
#include "temp_profile.h"

#include <QFile>
#include <QTest>

using corvana::testing::runTask;

class TestSignalingDeviceKey : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileStoreReadsWritesAndStaysPrivate() {
        corvana::testing::TempProfile profile;
        const QString path = profile.path() + QStringLiteral("/nested/credentials.json");
        corvana::FileCredentialStore store(path);
        // Nothing has been written yet, so an absent key must come back as an empty optional
        // rather than an exception.
        QCOMPARE(runTask(store.read(QStringLiteral("k"))), std::optional<QString>());
        runTask(store.write(QStringLiteral("k"), QStringLiteral("v1")));
        runTask(store.write(QStringLiteral("other"), QStringLiteral("x")));
        runTask(store.write(QStringLiteral("k"), QStringLiteral("v2")));
        QCOMPARE(runTask(store.read(QStringLiteral("k"))), std::optional<QString>(QStringLiteral("v2")));
        // Qt reports the owner's rights a second time as the current user's, so those bits are
        // masked out. Mode 0600 then leaves exactly owner read and write, and any group or other
        // bit fails the comparison.
        QCOMPARE(QFile(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        runTask(store.remove(QStringLiteral("k")));
        QCOMPARE(runTask(store.read(QStringLiteral("k"))), std::optional<QString>());
        QCOMPARE(runTask(store.read(QStringLiteral("other"))), std::optional<QString>(QStringLiteral("x")));
    }

    void damagedFileIsNeverOverwritten() {
        corvana::testing::TempProfile profile;
        QFile file(profile.credentialsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{broken");
        file.close();
        corvana::FileCredentialStore store(profile.credentialsFile());
        // Treating unparsable content as an empty store would wipe every other credential on the
        // next write, so the write must throw and leave the bytes alone.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(store.write(QStringLiteral("k"), QStringLiteral("v"))));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{broken"));
    }

    void oneKeyPerServerUrlCreatedOnce() {
        corvana::testing::TempProfile profile;
        auto store = std::make_shared<corvana::FileCredentialStore>(profile.credentialsFile());
        corvana::DeviceKeyStore keys(store);
        const QString a = runTask(keys.keyFor(QStringLiteral("ws://a:1")));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(a).hasMatch());
        QCOMPARE(runTask(keys.keyFor(QStringLiteral("  ws://a:1 "))), a); // the trimmed URL names it
        const QString b = runTask(keys.keyFor(QStringLiteral("ws://b:1")));
        QVERIFY(b != a);
        // A second store on the same file (the next run) finds the same keys.
        corvana::DeviceKeyStore later(std::make_shared<corvana::FileCredentialStore>(profile.credentialsFile()));
        QCOMPARE(runTask(later.keyFor(QStringLiteral("ws://a:1"))), a);
        // The name ends in the Base64 of the URL. Stored keys are looked up by it, so changing the
        // form would orphan them.
        QCOMPARE(corvana::DeviceKeyStore::keyName(QStringLiteral("ws://a:1")),
                 QStringLiteral("corvana.device_key.d3M6Ly9hOjE="));
    }

    void unusableStoredKeyIsReplaced() {
        corvana::testing::TempProfile profile;
        auto store = std::make_shared<corvana::FileCredentialStore>(profile.credentialsFile());
        // Five characters cannot be a 64-digit key, so keyFor has to generate a new one and also
        // save it; the direct read below proves the saving.
        runTask(store->write(corvana::DeviceKeyStore::keyName(QStringLiteral("ws://a:1")), QStringLiteral("short")));
        corvana::DeviceKeyStore keys(store);
        const QString key = runTask(keys.keyFor(QStringLiteral("ws://a:1")));
        QCOMPARE(key.size(), 64);
        QCOMPARE(runTask(store->read(corvana::DeviceKeyStore::keyName(QStringLiteral("ws://a:1")))),
                 std::optional<QString>(key));
    }
};

QTEST_GUILESS_MAIN(TestSignalingDeviceKey)
#include "tst_signaling_device_key.moc"
