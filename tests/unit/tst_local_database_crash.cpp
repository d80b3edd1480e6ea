// Crash safety of the local database: a child process appends, overwrites and removes records
// in a loop and is killed with SIGKILL at random moments. After every kill the database must
// open, hold every record whose write had completed, and end on a frame boundary.
#include "records_box_file.h"
#include "services/records/local_database.h"
#include "task_runner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <map>

using corvana::LocalDatabase;
using corvana::Record;
namespace BoxFile = corvana::testing::BoxFile;

namespace {

const char* childDirVariable = "CORVANA_DB_CRASH_CHILD_DIR";
const char* childStartVariable = "CORVANA_DB_CRASH_CHILD_START";
constexpr int keySpace = 150;

QString key(int n) { return QStringLiteral("history:crash:%1").arg(n % keySpace, 4, 10, QLatin1Char('0')); }

// The child: writes sequence numbers and reports each finished write on stdout, one line each.
int runChild(const QString& dir, int start) {
    try {
        auto db = LocalDatabase::openNow(dir);
        for (int seq = start;; ++seq) {
            if (seq % 11 == 0) {
                corvana::testing::runTask(db->remove({key(seq)}));
            } else {
                Record r = Record::object();
                r["seq"] = seq;
                r["padding"] = std::string(std::size_t(40 + seq % 300), char('a' + seq % 26));
                corvana::testing::runTask(db->put(key(seq), r));
            }
            std::printf("%d\n", seq);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "child failed: %s\n", e.what());
        return 1;
    }
}

} // namespace

class TestLocalDatabaseCrash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordsSurviveSigkillAtRandomMoments() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // What each key must hold at least: the last completed write (seq), or -1 for a removal.
        std::map<int, int> completed;
        int nextSeq = 1;
        auto* random = QRandomGenerator::global();
        const int rounds = 40;
        for (int round = 0; round < rounds; ++round) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(childDirVariable), dir.path());
            env.insert(QString::fromLatin1(childStartVariable), QString::number(nextSeq));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::SeparateChannels);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForStarted());
            // Every fourth round kills at a random early moment, often while the file opens; the
            // others wait for a finished write first, so a slow machine still kills mid-stream.
            if (round % 4 != 0) {
                child.setReadChannel(QProcess::StandardOutput);
                QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine(), 20000);
            }
            QTest::qWait(int(random->bounded(5, 120)));
            child.kill();
            QVERIFY(child.waitForFinished());
            const QByteArray err = child.readAllStandardError();
            QVERIFY2(!err.contains("child failed"), err.constData());
            const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
            // The last piece has no line feed unless the report finished: only whole lines count.
            for (int i = 0; i + 1 < lines.size(); ++i) {
                const int seq = lines[i].toInt();
                completed[seq % keySpace] = seq % 11 == 0 ? -1 : seq;
                nextSeq = seq + 1;
            }
            // The write after the last reported one may have reached the file unreported.
            const int inFlight = nextSeq;
            nextSeq += 1;

            auto db = corvana::LocalDatabase::openNow(dir.path());
            // The in-flight write either reached the file whole or not at all.
            const auto inFlightStored = db->get(key(inFlight));
            if (inFlight % 11 == 0 && !inFlightStored) completed[inFlight % keySpace] = -1;
            if (inFlightStored && inFlightStored->at("seq").get<int>() == inFlight) completed[inFlight % keySpace] = inFlight;
            for (const auto& [slot, seq] : completed) {
                const auto stored = db->get(key(slot));
                if (seq < 0) {
                    QVERIFY2(!stored.has_value(), qPrintable(QStringLiteral("slot %1 came back").arg(slot)));
                    continue;
                }
                QVERIFY2(stored.has_value(), qPrintable(QStringLiteral("seq %1 lost").arg(seq)));
                QCOMPARE(stored->at("seq").get<int>(), seq);
            }
            db.reset();
            const auto contents = BoxFile::read(BoxFile::readFile(LocalDatabase::dataFilePath(dir.path())));
            QVERIFY(contents.complete);
            QVERIFY(!QFileInfo::exists(LocalDatabase::compactionFilePath(dir.path())));
        }
        QVERIFY2(completed.size() > 20, "the child should have completed writes");
    }
};

int main(int argc, char** argv) {
    const QByteArray childDir = qgetenv(childDirVariable);
    if (!childDir.isEmpty()) {
        QCoreApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(childDir), qEnvironmentVariableIntValue(childStartVariable));
    }
    QCoreApplication app(argc, argv);
    TestLocalDatabaseCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_local_database_crash.moc"
