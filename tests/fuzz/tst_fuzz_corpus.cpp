// Replays every seed and every input that once broke a parser through the same entry functions
// the fuzz targets drive, so the normal build keeps them fixed without clang.
#include "fuzz_entries.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {
// Set by the test's registration in CMake.
QString corpusFolder(const char* target) {
    return qEnvironmentVariable("CORVANA_FUZZ_CORPUS_DIR") + u'/' + QString::fromLatin1(target);
}
} // namespace

class TestFuzzCorpus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(qEnvironmentVariableIsSet("CORVANA_FUZZ_CORPUS_DIR"), "run through ctest"); }

    void replays_data() {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("path");
        int index = 0;
        for (const auto& entry : corvana::fuzz::entries) {
            const QDir dir(corpusFolder(entry.name));
            for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
                const QString row = QString::fromLatin1(entry.name) + u'/' + name;
                QTest::newRow(qPrintable(row)) << index << dir.filePath(name);
            }
            ++index;
        }
    }

    void replays() {
        QFETCH(int, entry);
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray bytes = file.readAll();
        // A broken rule aborts inside the entry function, which fails this test with its message.
        corvana::fuzz::entries[entry].run(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }

    // Every target starts from valid inputs of its own.
    void everyTargetHasSeeds_data() {
        QTest::addColumn<QString>("folder");
        for (const auto& entry : corvana::fuzz::entries) {
            QTest::newRow(entry.name) << corpusFolder(entry.name);
        }
    }

    void everyTargetHasSeeds() {
        QFETCH(QString, folder);
        QVERIFY2(!QDir(folder).entryList(QDir::Files).isEmpty(), qPrintable(folder));
    }
};

QTEST_GUILESS_MAIN(TestFuzzCorpus)
#include "tst_fuzz_corpus.moc"
