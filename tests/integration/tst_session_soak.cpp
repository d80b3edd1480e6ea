// One corvana-peer host serves session after session: every session must give back the
// threads, descriptors and memory it took. A leaked WebRTC pipeline costs two threads, about
// twenty sockets and tens of megabytes per session.
#include "peer_process.h"
#include "signal_server_launcher.h"
#include "xvfb_screen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace corvana::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Nothing answers there: ICE stays on this machine.
const QString kLocalStun = QStringLiteral("stun:127.0.0.1:9");
constexpr int kSessions = 10;
// Room for idle pooled threads (GStreamer's streaming threads and our stop workers linger a
// while after use) and for allocator noise; a leaked session (two threads, some twenty
// descriptors, 25 MB or more) exceeds every bound within three sessions.
constexpr int kThreadSlack = 4;
constexpr int kDescriptorSlack = 8;
constexpr qint64 kMemorySlackKb = 40 * 1024;

struct Usage {
    int threads = -1;
    int descriptors = -1;
    qint64 rssKb = -1;

    bool within(const Usage& base) const {
        return threads <= base.threads + kThreadSlack && descriptors <= base.descriptors + kDescriptorSlack &&
               rssKb <= base.rssKb + kMemorySlackKb;
    }
    QString text() const {
        return QStringLiteral("%1 threads, %2 descriptors, %3 MB resident")
            .arg(threads)
            .arg(descriptors)
            .arg(double(rssKb) / 1024.0, 0, 'f', 1);
    }
};

Usage usageOf(qint64 pid) {
    Usage usage;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return usage;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2) continue;
        if (fields[0] == "Threads:") usage.threads = fields[1].toInt();
        if (fields[0] == "VmRSS:") usage.rssKb = fields[1].toLongLong();
    }
    usage.descriptors = int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                                .size());
    return usage;
}

// Checks `condition` every `interval`, processing events in between, until it holds or
// `limit` passes.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds interval = std::chrono::milliseconds(100)) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limit.count()) return false;
        QTest::qWait(int(interval.count()));
    }
    return true;
}

bool isEvent(const json& e, const char* name) { return e.value("event", std::string()) == name; }

} // namespace

class TestSessionSoak : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer keeps freed memory aside (256 MB by default) to catch uses after
        // free, so the host's resident size would grow by whatever the sessions freed. A
        // quarantine well under the memory slack fills during the first session and keeps
        // every later reading a measure of what is still held.
        qputenv("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS") + ":quarantine_size_mb=16");
#endif
        m_xvfb = std::make_unique<XvfbScreen>(QSize(1280, 720));
        m_display = std::make_unique<ScopedDisplayVariable>(m_xvfb->displayName());
        QVERIFY(m_server.start());
    }

    void hostGivesBackWhatEachSessionTook() {
        const QString passwordFile = m_dir.filePath(QStringLiteral("host-password"));
        PeerProcess host;
        const bool started =
            host.start({QStringLiteral("--server"), m_server.url(), QStringLiteral("--stun"), kLocalStun,
                        QStringLiteral("--profile"), m_dir.filePath(QStringLiteral("host")),
                        QStringLiteral("host"), QStringLiteral("--approve"), QStringLiteral("view"),
                        QStringLiteral("--password-file"), passwordFile});
        QVERIFY(started);
        const json registered = host.waitFor([](const json& e) {
            return isEvent(e, "signaling") && e.value("status", std::string()) == "connected";
        });
        QVERIFY2(!registered.is_null(), qPrintable(host.errorOutput()));
        const QString hostId = QString::fromStdString(registered.value("deviceId", std::string()));
        const qint64 pid = host.processId();
        QVERIFY(pid > 0);

        Usage base;
        for (int session = 1; session <= kSessions; ++session) {
            PeerProcess viewer;
            // The host writes a fresh password before it reports idle, so the file read here is
            // always the current one.
            QVERIFY(viewer.start({QStringLiteral("--server"), m_server.url(), QStringLiteral("--stun"),
                                  kLocalStun, QStringLiteral("--profile"),
                                  m_dir.filePath(QStringLiteral("viewer")), QStringLiteral("viewer"),
                                  QStringLiteral("--target"), hostId, QStringLiteral("--password-file"),
                                  passwordFile, QStringLiteral("--seconds"), QStringLiteral("2")}));
            const int exitCode = viewer.waitForExit(60s);
            if (exitCode != 0) {
                for (const auto& e : viewer.events()) qInfo("viewer: %s", e.dump().c_str());
                qInfo("viewer stderr: %s", qPrintable(viewer.errorOutput()));
            }
            QVERIFY2(exitCode == 0, qPrintable(QStringLiteral("session %1: viewer exit %2: %3")
                                                   .arg(session)
                                                   .arg(exitCode)
                                                   .arg(viewer.sessionMessages().join(QStringLiteral(" | ")))));
            // The host is back to idle once this session's release has finished.
            int idles = 0;
            const json idle = host.waitFor([&](const json& e) {
                if (isEvent(e, "session") && e.value("phase", std::string()) == "idle") ++idles;
                return idles == session;
            });
            if (idle.is_null()) {
                for (const auto& e : host.events()) qInfo("host: %s", e.dump().c_str());
                for (const auto& e : viewer.events()) qInfo("viewer: %s", e.dump().c_str());
            }
            QVERIFY2(!idle.is_null(),
                     qPrintable(QStringLiteral("session %1 did not end on the host").arg(session)));

            if (session == 1) {
                // The first session starts the pools and caches every later one reuses; its
                // streaming threads are still ending when idle is reported.
                Usage previous = usageOf(pid);
                QVERIFY(pollUntil(
                    [&] {
                        base = usageOf(pid);
                        const bool steady =
                            base.threads == previous.threads && base.descriptors == previous.descriptors;
                        previous = base;
                        return steady;
                    },
                    15s, 500ms));
                qInfo("after session 1: %s", qPrintable(base.text()));
                continue;
            }
            // Pipelines stop on workers; give the counts time to settle.
            Usage now;
            const bool settled = pollUntil(
                [&] {
                    now = usageOf(pid);
                    return now.within(base);
                },
                15s);
            qInfo("after session %d: %s", session, qPrintable(now.text()));
            QVERIFY2(settled, qPrintable(QStringLiteral("session %1 left %2; after the first: %3")
                                             .arg(session)
                                             .arg(now.text(), base.text())));
        }
        host.terminate();
    }

private:
    std::unique_ptr<XvfbScreen> m_xvfb;
    std::unique_ptr<ScopedDisplayVariable> m_display;
    SignalServerLauncher m_server;
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestSessionSoak)
#include "tst_session_soak.moc"
