/*
 * Checks how the profile directory is read from the command line and that the platform services
 * then keep their data in it. A table of argument lists runs through parseProfileOption, each row
 * giving the expected directory and whether an error is due. A separate case registers the
 * services on a temporary directory and looks for the file a write leaves there.
 */
#include "platform/storage/preferences_store.h"
#include "providers/platform_services.h"
#include "providers/profile_option.h"

#include "task_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace corvana;
using namespace corvana::testing;

class TstProfileOption : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("directory"); // empty: none
        QTest::addColumn<bool>("error");
        QTest::newRow("none") << QStringList{"corvana"} << QString() << false;
        QTest::newRow("separate value") << QStringList{"corvana", "--profile", "/tmp/a"} << "/tmp/a" << false;
        QTest::newRow("joined value") << QStringList{"corvana", "--profile=/tmp/b"} << "/tmp/b" << false;
        // Computed at run time, because the absolute path depends on the directory the test is
        // started from.
        QTest::newRow("relative becomes absolute")
            << QStringList{"corvana", "--profile", "rel/dir"} << QDir::cleanPath(QDir::current().absoluteFilePath("rel/dir")) << false;
        QTest::newRow("other arguments kept apart")
            << QStringList{"corvana", "-platform", "xcb", "--profile", "/tmp/c"} << "/tmp/c" << false;
        QTest::newRow("missing value") << QStringList{"corvana", "--profile"} << QString() << true;
        // An empty value after the equals sign is an error, not the same as leaving the option
        // out.
        QTest::newRow("empty joined value") << QStringList{"corvana", "--profile="} << QString() << true;
        // The first argument is skipped; read as an option, it would be reported as missing its
        // value.
        QTest::newRow("program name is not an option") << QStringList{"--profile"} << QString() << false;
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, directory);
        QFETCH(bool, error);
        const ProfileOption option = parseProfileOption(arguments);
        // Only the presence of an error is compared, so its wording can change freely.
        QCOMPARE(!option.error.isEmpty(), error);
        QCOMPARE(option.directory.value_or(QString()), directory);
    }

    void storesLiveInTheProfile() {
        QTemporaryDir dir;
        const PlatformServices services = registerPlatformServices(dir.path());
        QCOMPARE(services.applicationDataDirectory(), dir.path());
        // The write comes first because the check below needs the file to exist on disk.
        runTask(services.preferencesStore()->setString(QStringLiteral("probe"), QStringLiteral("value")));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("preferences.json"))));
    }
};

QTEST_GUILESS_MAIN(TstProfileOption)
#include "tst_profile_option.moc"
