// Local database figures: open time with 10,000 and 100,000 records, put latency, and the
// compaction of 100,000 records with 30 % superseded frames. Prints one JSON line.
#include "services/records/box_frame_codec.h"
#include "services/records/local_database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using corvana::BoxKey;
using corvana::LocalDatabase;
using corvana::Record;

namespace {

// A sample device whose content depends on `n` alone. Adding 100000000 keeps the id at nine digits
// for every `n` used here.
Record device(int n) {
    Record r = Record::object();
    r["schemaVersion"] = 1;
    r["peerId"] = std::to_string(100000000 + n);
    r["serverKey"] = std::string(64, 'a');
    r["alias"] = "Device " + std::to_string(n);
    r["notes"] = "";
    r["group"] = "Office";
    r["favorite"] = n % 3 == 0;
    r["lastConnected"] = nullptr;
    return r;
}

// The same `n` always gives the same key, which is how a second frame comes to supersede the
// first.
std::string key(int n) { return "device:" + std::string(64, 'a') + ":" + std::to_string(100000000 + n); }

// Writes a data file directly: `live` records, the first `superseded` of them written twice.
void writeFile(const QString& dir, int live, int superseded) {
    QByteArray data;
    corvana::BoxFrameCodec::encode(data, BoxKey{std::string("schemaVersion")}, Record(1));
    // The older versions go in first, so that the frames below, with the same keys, replace them.
    // The offset makes their content differ. With 100,000 live and 30,000 superseded the file
    // holds 130,001 frames, the schema version included.
    for (int i = 0; i < superseded; ++i) corvana::BoxFrameCodec::encode(data, BoxKey{key(i)}, device(i + 1000000));
    for (int i = 0; i < live; ++i) corvana::BoxFrameCodec::encode(data, BoxKey{key(i)}, device(i));
    QFile file(LocalDatabase::dataFilePath(dir));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(data);
}

// The median of five openings of one file, which is written once, outside the timing.
double openMillis(int records) {
    std::vector<double> runs;
    QTemporaryDir dir;
    writeFile(dir.path(), records, 0);
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto db = LocalDatabase::openNow(dir.path());
        runs.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The extra one is the schemaVersion record. A wrong count aborts, since the time of an
        // incomplete load would mean nothing.
        if (db->liveCount() != records + 1) std::abort();
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double open10k = openMillis(10000);
    const double open100k = openMillis(100000);

    std::vector<double> puts;
    {
        QTemporaryDir dir;
        writeFile(dir.path(), 1000, 0);
        auto db = LocalDatabase::openNow(dir.path());
        for (int i = 0; i < 5000; ++i) {
            // The file holds keys 0 to 999 and the puts cycle through 0 to 1999, so they mix both
            // cases: 1000 to 1999 are new in the first round, and everything from i = 2000 on
            // overwrites.
            const QString k = QString::fromStdString(key(i % 2000));
            const Record r = device(i);
            QElapsedTimer timer;
            timer.start();
            auto done = db->put(k, r);
            // The clock stops when put() returns; `done` is not waited for.
            puts.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(puts.begin(), puts.end());
    const double p50 = puts[puts.size() / 2];
    // Index 4950 of the 5000 sorted times.
    const double p99 = puts[puts.size() * 99 / 100];

    std::vector<double> compactions;
    // Each run needs a freshly written file, because a compacted one has no superseded frames left
    // to remove.
    for (int run = 0; run < 3; ++run) {
        QTemporaryDir dir;
        writeFile(dir.path(), 100000, 30000);
        auto db = LocalDatabase::openNow(dir.path());
        if (db->supersededCount() != 30000) std::abort();
        QElapsedTimer timer;
        timer.start();
        auto done = db->compact();
        compactions.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Confirms that the timed call really did the work before its figure is used.
        if (db->supersededCount() != 0) std::abort();
    }
    std::sort(compactions.begin(), compactions.end());

    std::printf("{\"bench\":\"local_db\",\"open_10k_ms\":%.2f,\"open_100k_ms\":%.2f,\"put_p50_ms\":%.4f,"
                "\"put_p99_ms\":%.4f,\"compact_100k_30pct_ms\":%.2f,\"goals\":{\"open_10k_ms\":30,\"put_p50_ms\":0.2,"
                "\"compact_100k_ms\":500}}\n",
                open10k, open100k, p50, p99, compactions[compactions.size() / 2]);
    return 0;
}
