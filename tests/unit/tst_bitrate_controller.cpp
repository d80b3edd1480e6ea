#include "platform/rtc/bitrate_controller.h"

#include <QTest>

#include <vector>

using namespace corvana::rtc;
using namespace std::chrono_literals;

namespace {

using Clock = BitrateController::Clock;

// One receiver report in a scripted run: when (ms after the start), loss, round trip and what
// the host sent lately (bits per second; 0: unknown).
struct Step {
    int atMs;
    double loss;
    double roundTripMs;
    double sent = 0;
};
using Steps = std::vector<Step>;

// A clean report every 500 ms for `seconds`, starting at `fromMs`, with the host having sent
// `sent` bits per second (0: unknown).
Steps clean(int fromMs, int seconds, double roundTripMs = 20, double sent = 0) {
    Steps steps;
    for (int t = fromMs; t < fromMs + seconds * 1000; t += 500) steps.push_back({t, 0.0, roundTripMs, sent});
    return steps;
}

Steps operator+(Steps a, const Steps& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

qint64 run(BitrateController& controller, const Steps& steps) {
    const Clock::time_point start = Clock::time_point{} + 1h;
    for (const Step& s : steps) {
        BitrateController::Feedback feedback{start + std::chrono::milliseconds(s.atMs), s.loss, s.roundTripMs,
                                             s.sent > 0 ? std::optional<double>(s.sent) : std::nullopt};
        controller.onFeedback(feedback);
    }
    return controller.target();
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class TstBitrateController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void targets_data() {
        QTest::addColumn<qint64>("ceiling");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<qint64>("lowest");
        QTest::addColumn<qint64>("highest");

        QTest::newRow("a clean path keeps the ceiling") << qint64(6'000'000) << clean(0, 10) << qint64(6'000'000)
                                                        << qint64(6'000'000);
        // 6 Mbit/s into a 2 Mbit/s path: two thirds lost; the target drops under what got through.
        QTest::newRow("heavy loss: down to the delivered rate at once")
            << qint64(6'000'000) << Steps{{0, 0.0, 20}, {500, 0.66, 150, 6'000'000}} << qint64(1'734'000)
            << qint64(1'734'000);
        QTest::newRow("heavy loss: under the path's rate a second later")
            << qint64(6'000'000) << Steps{{0, 0.0, 20}, {500, 0.66, 150, 6'000'000}, {1500, 0.5, 150, 3'000'000}}
            << qint64(1'275'000) << qint64(1'275'000);
        QTest::newRow("heavy loss without a measured rate: by half the loss")
            << qint64(6'000'000) << Steps{{0, 0.0, 20}, {500, 0.40, 20}} << qint64(4'800'000) << qint64(4'800'000);
        QTest::newRow("one step keeps at least a quarter")
            << qint64(6'000'000) << Steps{{0, 0.0, 20}, {500, 0.9, 150, 1'000'000}} << qint64(1'500'000)
            << qint64(1'500'000);
        QTest::newRow("a report right after a decrease is not answered again")
            << qint64(6'000'000) << Steps{{0, 0.0, 20}, {500, 0.40, 20}, {1000, 0.40, 20}} << qint64(4'800'000)
            << qint64(4'800'000);
        QTest::newRow("a second congested report a second later is")
            << qint64(6'000'000) << Steps{{0, 0.0, 20}, {500, 0.40, 20}, {1500, 0.40, 20}} << qint64(3'840'000)
            << qint64(3'840'000);
        QTest::newRow("light random loss holds the target")
            << qint64(2'500'000) << Steps{{0, 0.0, 20}, {500, 0.40, 20}} + Steps{{3000, 0.05, 20}, {3500, 0.05, 20}, {4000, 0.05, 20}}
            << qint64(2'000'000) << qint64(2'000'000);
        QTest::newRow("a growing queue lowers the target")
            << qint64(6'000'000) << Steps{{0, 0.0, 20}, {500, 0.0, 180}} << qint64(5'100'000) << qint64(5'100'000);
        // The encoder sent 190 kbit/s of its 6 M: a queue (or a round trip stretched by a busy
        // machine) scales the target; it does not take what was sent for the path's rate.
        QTest::newRow("a queue while the encoder sends little only scales the target")
            << qint64(6'000'000) << Steps{{0, 0.0, 20}, {500, 0.0, 180, 190'000}} << qint64(5'100'000)
            << qint64(5'100'000);
        // The encoder used its target and a queue grew: what was sent is more than the path
        // carries, and the target goes under it at once rather than creeping down by 15 % a
        // second with the queue full.
        QTest::newRow("a queue while the encoder fills its target goes under what was sent")
            << qint64(2'400'000) << Steps{{0, 0.0, 20}, {500, 0.0, 180, 2'100'000}} << qint64(1'785'000)
            << qint64(1'785'000);
        QTest::newRow("a queue at the ceiling: under both the scaled target and what was sent")
            << qint64(6'000'000) << Steps{{0, 0.0, 20}, {500, 0.0, 180, 5'900'000}} << qint64(5'015'000)
            << qint64(5'015'000);
        // Loss shows the path was full at what was sent: that rate counts.
        QTest::newRow("loss while the encoder sends little still goes by the delivered rate")
            << qint64(6'000'000) << Steps{{0, 0.0, 20}, {500, 0.4, 20, 2'000'000}} << qint64(1'500'000)
            << qint64(1'500'000);
        QTest::newRow("round trips that stay high after the queue formed still count")
            << qint64(6'000'000) << Steps{{0, 0.0, 20}, {500, 0.0, 180}, {1500, 0.0, 180}} << qint64(4'335'000)
            << qint64(4'335'000);
        // After a decrease: 2 s of hold, then probing: 3 % a second in the last quarter under the
        // rate that showed congestion (five reports, 4.8 M → 5.17 M).
        QTest::newRow("no probing while the queue drains")
            << qint64(6'000'000) << Steps{{0, 0.0, 20}, {500, 0.40, 20}} + clean(1000, 1) << qint64(4'800'000)
            << qint64(4'800'000);
        QTest::newRow("slow probing just under the congested rate")
            << qint64(6'000'000) << Steps{{0, 0.0, 20}, {500, 0.40, 20}} + clean(1000, 4) << qint64(5'150'000)
            << qint64(5'190'000);
        // A 2 Mbit/s path under a 6 M stream: 1.73 M, then an undershoot to 0.85 M, and quickly back
        // up past 75 % of the rate that last showed congestion (1.73 M) within four reports, then
        // slowly on.
        QTest::newRow("quickly back near the congested rate after an undershoot")
            << qint64(6'000'000)
            << Steps{{0, 0.0, 20}, {500, 0.66, 150, 6'000'000}, {1500, 0.5, 150, 2'000'000}} + clean(2000, 4)
            << qint64(1'360'000) << qint64(1'400'000);
        // A limit that went away: quick up to it, slow past it, quick again once clearly past.
        QTest::newRow("back at the ceiling within about twenty seconds once the path is clean")
            << qint64(6'000'000)
            << Steps{{0, 0.0, 20}, {500, 0.66, 150, 6'000'000}, {1500, 0.5, 150, 2'000'000}} + clean(2000, 20)
            << qint64(6'000'000) << qint64(6'000'000);
        QTest::newRow("probing stops at the ceiling")
            << qint64(6'000'000) << Steps{{0, 0.0, 20}, {500, 0.40, 20}} + clean(1000, 60) << qint64(6'000'000)
            << qint64(6'000'000);
        QTest::newRow("never below the floor")
            << qint64(6'000'000) << Steps{{0, 0.0, 20}, {1000, 0.9, 20}, {2000, 0.9, 20}, {3000, 0.9, 20},
                                          {4000, 0.9, 20}, {5000, 0.9, 20}, {6000, 0.9, 20}}
            << qint64(BitrateController::floorBitrate) << qint64(BitrateController::floorBitrate);
        QTest::newRow("a ceiling under the floor wins")
            << qint64(200'000) << Steps{{0, 0.0, 20}, {1000, 0.9, 20}} << qint64(200'000) << qint64(200'000);
    }

    void targets() {
        QFETCH(qint64, ceiling);
        QFETCH(Steps, steps);
        QFETCH(qint64, lowest);
        QFETCH(qint64, highest);
        BitrateController controller(ceiling);
        const qint64 target = run(controller, steps);
        QVERIFY2(target >= lowest && target <= highest, qPrintable(QString::number(target)));
    }

    // A new preset: an unconstrained target follows it, a constrained one stays under it.
    void ceilingChanges() {
        BitrateController free(2'500'000);
        free.setCeiling(6'000'000);
        QCOMPARE(free.target(), qint64(6'000'000));
        free.setCeiling(600'000);
        QCOMPARE(free.target(), qint64(600'000));

        BitrateController congested(6'000'000);
        run(congested, Steps{{0, 0.0, 20}, {500, 0.40, 20}});
        QCOMPARE(congested.target(), qint64(4'800'000));
        congested.setCeiling(2'500'000);
        QCOMPARE(congested.target(), qint64(2'500'000));
        congested.setCeiling(6'000'000);
        QCOMPARE(congested.target(), qint64(2'500'000));
    }

    // The rate that showed congestion is remembered until probing passes it cleanly.
    void congestedRateIsForgottenOncePassed() {
        BitrateController controller(6'000'000);
        run(controller, Steps{{0, 0.0, 20}, {500, 0.40, 20}});
        QCOMPARE(controller.congestedAt(), std::optional<qint64>(6'000'000));

        // A path that got wider: probing passes the old rate without loss, long before the ceiling.
        BitrateController widened(1'000'000'000);
        run(widened, Steps{{0, 0.0, 20}, {500, 0.5, 20}, {1500, 0.5, 20}});
        QVERIFY(widened.congestedAt());
        const qint64 congested = *widened.congestedAt();
        const Clock::time_point start = Clock::time_point{} + 1h;
        for (int t = 2000; widened.congestedAt() && t < 60'000; t += 500) {
            widened.onFeedback({start + std::chrono::milliseconds(t), 0.0, 20.0});
        }
        QVERIFY(!widened.congestedAt());
        QVERIFY2(widened.target() > congested && widened.target() < widened.ceiling(),
                 qPrintable(QString::number(widened.target())));
    }

    // Frames are capped shorter while congestion holds the target under the preset's ceiling.
    void framesStaySmallWhileCongestionHoldsTheTargetDown() {
        BitrateController controller(6'000'000);
        auto buffer = [&] { return BitrateController::frameBufferFor(controller.target(), controller.ceiling()); };
        QCOMPARE(buffer(), BitrateController::frameBufferMs);
        run(controller, Steps{{0, 0.0, 20}, {500, 0.40, 20}});
        QVERIFY(controller.target() < controller.ceiling());
        QCOMPARE(buffer(), BitrateController::constrainedFrameBufferMs);
        // A preset below the lowered target: the ceiling is what limits the stream again.
        controller.setCeiling(1'000'000);
        QCOMPARE(buffer(), BitrateController::frameBufferMs);
    }
};

QTEST_GUILESS_MAIN(TstBitrateController)
#include "tst_bitrate_controller.moc"
