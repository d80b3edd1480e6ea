// Sessions over a bad network: host and viewer each in their own network namespace, joined
// through a gateway that loses, delays and rate-limits their media while the session runs.
// The screen shows full-screen motion, so the encoder has something to send.
#include "fixture_programs.h"
#include "impaired_network.h"
#include "peer_process.h"
#include "signal_server_launcher.h"
#include "task_runner.h"
#include "xvfb_screen.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>
#include <optional>

using namespace corvana::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const QString kNoStun = QStringLiteral("stun:127.0.0.1:9");

bool isEvent(const json& e, const char* name) { return e.value("event", std::string()) == name; }

bool isPhase(const json& e, const char* phase) { return isEvent(e, "session") && e.value("phase", std::string()) == phase; }

double figure(const json& e, const char* key) {
    const auto it = e.find(key);
    return it != e.end() && it->is_number() ? it->get<double>() : -1.0;
}

// The last stats event so far.
json lastStats(const PeerProcess& viewer) {
    const auto& events = viewer.events();
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (isEvent(*it, "stats")) return *it;
    }
    return {};
}

// The host's log of its bitrate steps (the test turns that log on), for a failure message.
QString bitrateSteps(PeerProcess& host) {
    QStringList steps;
    for (const QString& line : host.errorOutput().split(u'\n')) {
        if (line.contains(QStringLiteral("video bitrate"))) steps << line;
    }
    return steps.join(u'\n');
}

bool sessionEnded(const PeerProcess& viewer) {
    for (const auto& e : viewer.events()) {
        if (isEvent(e, "session") && e.value("phase", std::string()) != "connected" &&
            e.value("phase", std::string()) != "connecting" && e.value("phase", std::string()) != "negotiating") {
            if (e.contains("error") && !e["error"].is_null()) return true;
        }
    }
    return false;
}

} // namespace

class TstBadNetworks : public QObject {
    Q_OBJECT

private:
    ImpairedNetwork m_network;
    std::unique_ptr<XvfbScreen> m_xvfb;
    std::unique_ptr<ScopedDisplayVariable> m_display;
    QProcess m_busyScreen;
    std::unique_ptr<SignalServerLauncher> m_server;
    QTemporaryDir m_dir;
    int m_run = 0;

    struct Session {
        PeerProcess host;
        PeerProcess viewer;
    };

    // Starts a host and a viewer through the bed and waits until the viewer decodes frames.
    bool startSession(Session& session, const QString& quality, int seconds) {
        const QString run = QString::number(++m_run);
        const QString passwordFile = m_dir.filePath(QStringLiteral("password") + run);
        const QString port = QString::number(m_server->port());
        // The host approves automatically, which the peer allows only with a loopback server URL:
        // the server runs inside the host's namespace.
        if (!session.host.start({QStringLiteral("--server"), QStringLiteral("ws://127.0.0.1:") + port,
                                 QStringLiteral("--stun"), kNoStun, QStringLiteral("--profile"),
                                 m_dir.filePath(QStringLiteral("host") + run), QStringLiteral("host"),
                                 QStringLiteral("--approve"), QStringLiteral("view"), QStringLiteral("--password-file"),
                                 passwordFile},
                                m_network.execHost())) {
            return false;
        }
        const json registered = session.host.waitFor([](const json& e) {
            return isEvent(e, "signaling") && e.value("status", std::string()) == "connected";
        });
        if (registered.is_null()) {
            qWarning().noquote() << session.host.errorOutput();
            return false;
        }
        const QString hostId = QString::fromStdString(registered.value("deviceId", std::string()));
        if (!session.viewer.start({QStringLiteral("--server"),
                                   QStringLiteral("ws://%1:%2").arg(ImpairedNetwork::hostAddress(), port),
                                   QStringLiteral("--stun"), kNoStun, QStringLiteral("--profile"),
                                   m_dir.filePath(QStringLiteral("viewer") + run), QStringLiteral("viewer"),
                                   QStringLiteral("--target"), hostId, QStringLiteral("--password-file"), passwordFile,
                                   QStringLiteral("--quality"), quality, QStringLiteral("--seconds"),
                                   QString::number(seconds)},
                                  m_network.execViewer())) {
            return false;
        }
        if (session.viewer.waitFor([](const json& e) { return isPhase(e, "connected"); }, 45s).is_null()) {
            qWarning().noquote() << session.viewer.sessionMessages().join(u'\n') << session.viewer.errorOutput();
            return false;
        }
        return !session.viewer.waitFor([](const json& e) { return isEvent(e, "frames") && e.value("count", 0) > 0; })
                    .is_null();
    }

    // What the host sent in the last second, in bits per second, as the gateway counted it.
    std::optional<double> hostRate() {
        const auto before = m_network.bytesFromHost();
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(1000);
        const auto after = m_network.bytesFromHost();
        if (!before || !after) return std::nullopt;
        return double(*after - *before) * 8.0 * 1000.0 / double(clock.elapsed());
    }

    // Measures the host's rate second by second, at most `seconds` times, until `holds`.
    std::optional<double> rateWithin(int seconds, const std::function<bool(double)>& holds) {
        for (int i = 0; i < seconds; ++i) {
            const auto rate = hostRate();
            if (rate && holds(*rate)) return rate;
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_network.isReady()) QSKIP(qPrintable(m_network.problem()));
        // The peers log their bitrate steps, shown when a test fails.
        qputenv("QT_LOGGING_RULES", "corvana.rtc.debug=true");
        m_xvfb = std::make_unique<XvfbScreen>(QSize(1920, 1080));
        m_display = std::make_unique<ScopedDisplayVariable>(m_xvfb->displayName());
        m_busyScreen.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_busyScreen.start(busyScreenProgram(), {QStringLiteral("-platform"), QStringLiteral("xcb")});
        QVERIFY(m_busyScreen.waitForStarted(5000));

        m_server = std::make_unique<SignalServerLauncher>(QStringList{
            // Plain ws beyond loopback, on purpose: the viewer reaches the server through the
            // gateway, and no traffic leaves the test's namespaces.
            QStringLiteral("--listen"), QStringLiteral("0.0.0.0"), QStringLiteral("--insecure-listen")});
        m_server->setWrapper(m_network.execHost());
        QVERIFY(m_server->start());
    }

    void cleanupTestCase() {
        m_server.reset();
        if (m_busyScreen.state() != QProcess::NotRunning) {
            m_busyScreen.kill();
            m_busyScreen.waitForFinished(3000);
        }
    }

    void cleanup() {
        QVERIFY(m_network.setLoss(0));
        QVERIFY(m_network.setDelay(0, 0));
        QVERIFY(m_network.setRateLimit(0));
    }

    // 5 % random loss and 40 ± 10 ms each way for 20 s of a running session: lost packets are
    // asked for again and resent, so the picture keeps moving without a long freeze.
    void lossAndJitterKeepTheStreamMoving() {
        Session session;
        QVERIFY(startSession(session, QStringLiteral("medium"), 60));
        // The path turns bad under a running session.
        QVERIFY(m_network.setLoss(5));
        QVERIFY(m_network.setDelay(40, 10));
        session.viewer.waitFor([](const json&) { return false; }, 10ms); // take in what arrived
        const json first = lastStats(session.viewer);
        const double startFrames = figure(first, "framesDecoded");

        // One statistics report a second, for 20 s.
        QElapsedTimer clock;
        clock.start();
        int movingSeconds = 0;
        double frames = startFrames;
        double reported = figure(first, "timestamp");
        json stats;
        while (clock.elapsed() < 20000) {
            stats = session.viewer.waitFor(
                [&](const json& e) { return isEvent(e, "stats") && figure(e, "timestamp") > reported; }, 5s);
            QVERIFY2(!stats.is_null(), "the viewer stopped reporting");
            QVERIFY2(!sessionEnded(session.viewer), qPrintable(session.viewer.sessionMessages().join(u'\n')));
            reported = figure(stats, "timestamp");
            if (figure(stats, "framesDecoded") > frames) ++movingSeconds;
            frames = std::max(frames, figure(stats, "framesDecoded"));
        }
        stats = lastStats(session.viewer);
        qInfo("frames %.0f, lost %.0f, NACKs %.0f, retransmitted %.0f, freezes %.0f (longest %.0f ms, total %.0f ms)",
              frames - startFrames, figure(stats, "packetsLost"), figure(stats, "nackCount"),
              figure(stats, "retransmittedPacketsReceived"), figure(stats, "freezeCount"), figure(stats, "longestFreezeMs"),
              figure(stats, "totalFreezesDurationMs"));
        QVERIFY(frames > startFrames);
        QVERIFY2(movingSeconds >= 15, qPrintable(QString::number(movingSeconds)));
        QVERIFY(figure(stats, "nackCount") > 0);
        QVERIFY(figure(stats, "retransmittedPacketsReceived") > 0);
        QVERIFY(figure(stats, "longestFreezeMs") >= 0);
        QVERIFY2(figure(stats, "longestFreezeMs") <= 1000, qPrintable(QString::number(figure(stats, "longestFreezeMs"))));
        session.viewer.terminate();
        session.host.terminate();
    }

    // A 2 Mbit/s path under a full-screen 1080p stream at high quality: the host backs off below
    // the limit, the queue does not grow, and the bitrate climbs back once the limit is lifted.
    void rateLimitLowersTheBitrateAndLiftingItRaisesIt() {
        constexpr double limit = 2'000'000;
        Session session;
        QVERIFY(startSession(session, QStringLiteral("high"), 120));
        QVERIFY2(!session.viewer.waitFor([](const json& e) { return isEvent(e, "stats") && figure(e, "frameWidth") == 1920; })
                      .is_null(),
                 qPrintable(QString::fromStdString(lastStats(session.viewer).dump()) +
                            session.viewer.sessionMessages().join(u'\n')));
        const auto clean = hostRate();
        QVERIFY(clean);
        qInfo("clean path: %.2f Mbit/s", *clean / 1e6);
        QVERIFY2(*clean > limit * 1.25, "the busy screen must need more than the limit");

        QVERIFY(m_network.setRateLimit(int(limit / 1000)));
        // Usually within 2 to 5 s; how fast is the benchmark's business, not this test's.
        QElapsedTimer clock;
        clock.start();
        const auto under = rateWithin(20, [&](double rate) { return rate < limit; });
        QVERIFY2(under, qPrintable(QStringLiteral("the host still sends more than the limit after 20 s\n") +
                                   bitrateSteps(session.host)));
        qInfo("under the limit after %lld ms: %.2f Mbit/s", clock.elapsed(), *under / 1e6);

        // The queue stays short while the limit holds: sampled at the path itself. The viewer's
        // data-channel round trip is no measure of it: after the losses at the limit's start it
        // read 150–180 ms for a second or two while the path's queue was empty throughout.
        std::vector<double> queuedMs;
        QElapsedTimer window;
        window.start();
        while (window.elapsed() < 5000) {
            const auto bytes = m_network.queuedTowardsViewer();
            QVERIFY(bytes);
            queuedMs.push_back(double(*bytes) * 8.0 * 1000.0 / limit);
            QTest::qWait(100);
        }
        std::sort(queuedMs.begin(), queuedMs.end());
        const double median = queuedMs[queuedMs.size() / 2];
        qInfo("queue under the limit: median %.0f ms, longest %.0f ms", median, queuedMs.back());
        // The path's queue holds at most about 180 ms; a sender that filled it would sit near that.
        QVERIFY2(median < 90, qPrintable(QString::number(median) + u'\n' + bitrateSteps(session.host)));
        QVERIFY(!sessionEnded(session.viewer));

        QVERIFY(m_network.setRateLimit(0));
        const auto back = rateWithin(60, [&](double rate) { return rate > limit * 1.25; });
        QVERIFY2(back, qPrintable(QStringLiteral("the bitrate did not climb back once the limit was lifted\n") +
                                  bitrateSteps(session.host)));
        qInfo("climbed back to %.2f Mbit/s", *back / 1e6);
        session.viewer.terminate();
        session.host.terminate();
    }

    // Everything lost for 2 s: when the path comes back, the viewer asks for a key frame and the
    // picture moves again within a second of the burst's end.
    void burstLossRecoversWithAKeyFrame() {
        Session session;
        QVERIFY(startSession(session, QStringLiteral("medium"), 60));
        QVERIFY(!session.viewer.waitFor([](const json& e) { return isEvent(e, "stats") && figure(e, "keyFramesDecoded") > 0; })
                     .is_null());
        session.viewer.waitFor([](const json&) { return false; }, 10ms); // take in what arrived
        const json before = lastStats(session.viewer);

        QVERIFY(m_network.setLoss(100));
        QTest::qWait(2000);
        QVERIFY(m_network.setLoss(0));
        session.viewer.waitFor([](const json&) { return false; }, 10ms); // take in what arrived
        const size_t afterBurst = session.viewer.events().size();

        // The burst's freeze is counted once frames come again; a shorter freeze of a busy machine
        // and a scheduled key frame before it must not pass for the recovery.
        const json after = session.viewer.waitFor(
            [&](const json& e) {
                return isEvent(e, "stats") && figure(e, "keyFramesDecoded") > figure(before, "keyFramesDecoded") &&
                       figure(e, "totalFreezesDurationMs") - figure(before, "totalFreezesDurationMs") >= 2000;
            },
            20s, afterBurst);
        QVERIFY2(!after.is_null(), qPrintable(QString::fromStdString(lastStats(session.viewer).dump())));
        qInfo("freeze across the burst: longest %.0f ms", figure(after, "longestFreezeMs"));
        QVERIFY(!sessionEnded(session.viewer));
        // The frozen stretch covers the burst and the repair after it, which takes under a second.
        QVERIFY2(figure(after, "longestFreezeMs") <= 3000,
                 qPrintable(QString::number(figure(after, "longestFreezeMs"))));
        session.viewer.terminate();
        session.host.terminate();
    }
};

QTEST_GUILESS_MAIN(TstBadNetworks)
#include "tst_bad_networks.moc"
