/*
 * Feeds hand-built WebRTC statistics reports to StreamStats::fromReports and compares the figures
 * that come out. Small builders make reports that refer to each other by id: the transport names a
 * candidate pair, the pair names its two candidates, and the candidates' types tell whether the
 * stream is relayed. Frame figures and loss counts come from the inbound video report, and the
 * earlier StreamStats passed in lets a frame rate be worked out when the report gives none. A
 * figure that cannot be had is an empty optional, not zero.
 */
#include "models/stream_stats.h"

#include <QTest>

using namespace corvana;
using nlohmann::json;

// QFETCH and addColumn need these types registered with Qt, and the macro has to stand outside any
// namespace. The alias Reports below names the same vector type, so it needs no line of its own.
Q_DECLARE_METATYPE(std::vector<corvana::StatsReport>)
Q_DECLARE_METATYPE(corvana::StreamStats)
Q_DECLARE_METATYPE(corvana::StreamRecoveryStats)

namespace {

StatsReport report(const char* id, const char* type, double timestamp, json values) {
    return StatsReport{QString::fromLatin1(id), QString::fromLatin1(type), timestamp, std::move(values)};
}

// The id is always T1, so two transport reports in one list differ only in the pair they select.
StatsReport transport(const char* pairId) {
    return report("T1", "transport", 1000, {{"selectedCandidatePairId", pairId}});
}

// Values in extra replace the defaults of the same name. The default round trip of 0.045 seconds
// is what appears as 45.0 ms in the expected rows, so a row that picks the wrong pair shows a
// different number.
StatsReport pair(const char* id, json extra = json::object()) {
    json values{{"localCandidateId", "L1"}, {"remoteCandidateId", "R1"}, {"currentRoundTripTime", 0.045}};
    values.update(extra);
    return report(id, "candidate-pair", 1000, values);
}

// Pass L1 or R1 as the id, since those are the ones pair() refers to; a candidate under another id
// would not be found.
StatsReport candidate(const char* id, const char* type, const char* candidateType) {
    return report(id, type, 1000, {{"candidateType", candidateType}});
}

// Marks the report as video after taking the values, so a kind passed in would be overwritten.
// Audio reports are built with report() directly. The timestamp is in milliseconds.
StatsReport inbound(double timestamp, json values) {
    values["kind"] = "video";
    return report("IN1", "inbound-rtp", timestamp, std::move(values));
}

using Reports = std::vector<StatsReport>;

} // namespace

class TstStreamStats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // StreamStats takes its arguments in this order: round trip in ms, frames per second,
    // timestamp, width, height, frames decoded, relayed. Neighbours share a type, so a swapped
    // pair would still compile.
    void fromReports_data() {
        QTest::addColumn<Reports>("reports");
        QTest::addColumn<StreamStats>("previous");
        QTest::addColumn<StreamStats>("expected");

        // Contains a frame rate, so the reported 29.5 is used and nothing is worked out from the
        // counts.
        const json frames{{"framesDecoded", 300}, {"framesPerSecond", 29.5}, {"frameWidth", 1920}, {"frameHeight", 1080}};

        // P1 comes first and would give 500 ms, so the pair has to be found by the id in the
        // transport report. Both candidate types are known and neither is relay, which makes
        // relayed false and not empty.
        QTest::newRow("selected pair from the transport report")
            << Reports{transport("P2"), pair("P1", {{"currentRoundTripTime", 0.5}}), pair("P2"),
                       candidate("L1", "local-candidate", "host"), candidate("R1", "remote-candidate", "srflx"),
                       inbound(5000, frames)}
            << StreamStats()
            << StreamStats(45.0, 29.5, 5000.0, 1920, 1080, 300, false);

        // Each decoy meets one condition only: P1 succeeded but is not nominated (900 ms), P3 is
        // nominated but still in progress (700 ms). P2 meets both and gives 45 ms.
        QTest::newRow("no transport report: nominated succeeded pair")
            << Reports{pair("P1", {{"nominated", false}, {"state", "succeeded"}, {"currentRoundTripTime", 0.9}}),
                       pair("P2", {{"nominated", true}, {"state", "succeeded"}}),
                       pair("P3", {{"nominated", true}, {"state", "in-progress"}, {"currentRoundTripTime", 0.7}}),
                       candidate("L1", "local-candidate", "host"), candidate("R1", "remote-candidate", "host")}
            << StreamStats()
            << StreamStats(45.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);

        // The audio report must supply neither its frame count nor its timestamp.
        QTest::newRow("no inbound video")
            << Reports{transport("P1"), pair("P1"), report("IN2", "inbound-rtp", 5000, {{"kind", "audio"}, {"framesDecoded", 9}})}
            << StreamStats()
            << StreamStats(45.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);

        QTest::newRow("mediaType marks video too")
            << Reports{report("IN3", "inbound-rtp", 7000, {{"mediaType", "video"}, {"framesDecoded", 12}})}
            << StreamStats()
            << StreamStats(std::nullopt, std::nullopt, 7000.0, std::nullopt, std::nullopt, 12, std::nullopt);

        // 330 - 300 = 30 frames over 2000 - 1000 = 1000 ms gives 30 frames per second.
        QTest::newRow("frame rate from 300 to 330 frames in one second")
            << Reports{inbound(2000, {{"framesDecoded", 330}})}
            << StreamStats(std::nullopt, std::nullopt, 1000.0, std::nullopt, std::nullopt, 300, std::nullopt)
            << StreamStats(std::nullopt, 30.0, 2000.0, std::nullopt, std::nullopt, 330, std::nullopt);

        // A count can drop when the stream restarts. 10 - 300 would give a negative rate, so there
        // is none, but the new count and timestamp are kept as the base for the next round.
        QTest::newRow("decoded count went down")
            << Reports{inbound(2000, {{"framesDecoded", 10}})}
            << StreamStats(std::nullopt, std::nullopt, 1000.0, std::nullopt, std::nullopt, 300, std::nullopt)
            << StreamStats(std::nullopt, std::nullopt, 2000.0, std::nullopt, std::nullopt, 10, std::nullopt);

        // No time has passed, so a rate would mean dividing by zero. The newer count is still
        // taken over.
        QTest::newRow("timestamp did not advance")
            << Reports{inbound(1000, {{"framesDecoded", 330}})}
            << StreamStats(std::nullopt, std::nullopt, 1000.0, std::nullopt, std::nullopt, 300, std::nullopt)
            << StreamStats(std::nullopt, std::nullopt, 1000.0, std::nullopt, std::nullopt, 330, std::nullopt);

        // One relay candidate is enough for true, even when the other side is unknown.
        QTest::newRow("relay local type with unknown remote")
            << Reports{transport("P1"), pair("P1"), candidate("L1", "local-candidate", "relay")}
            << StreamStats()
            << StreamStats(45.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);

        QTest::newRow("relay remote type")
            << Reports{transport("P1"), pair("P1"), candidate("L1", "local-candidate", "host"),
                       candidate("R1", "remote-candidate", "relay")}
            << StreamStats()
            << StreamStats(45.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);

        // False needs both types to be known. With a local srflx and no remote report, the remote
        // side might still be a relay, so the answer stays empty.
        QTest::newRow("remote candidate missing, local not relay")
            << Reports{transport("P1"), pair("P1"), candidate("L1", "local-candidate", "srflx")}
            << StreamStats()
            << StreamStats(45.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);

        // Numbers sent as strings are converted, for whole and fractional figures alike.
        QTest::newRow("numbers as text")
            << Reports{transport("P1"), pair("P1", {{"currentRoundTripTime", "0.045"}}),
                       inbound(3000, {{"framesDecoded", "42"}, {"framesPerSecond", "24.5"}, {"frameWidth", "1280"},
                                      {"frameHeight", "720"}})}
            << StreamStats()
            << StreamStats(45.0, 24.5, 3000.0, 1280, 720, 42, std::nullopt);

        // Text that is no number, and an array in place of one, each drop only their own figure.
        // The report still counts, so its timestamp remains.
        QTest::newRow("unparsable text is absent")
            << Reports{transport("P1"), pair("P1", {{"currentRoundTripTime", "soon"}}),
                       inbound(3000, {{"framesDecoded", "many"}, {"frameWidth", json::array()}})}
            << StreamStats()
            << StreamStats(std::nullopt, std::nullopt, 3000.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt);

        // P1 would give 500 ms; the expected 45 ms comes from P2, named by the later transport
        // report.
        QTest::newRow("last transport report wins")
            << Reports{transport("P1"), transport("P2"), pair("P1", {{"currentRoundTripTime", 0.5}}), pair("P2")}
            << StreamStats()
            << StreamStats(45.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);

        // The previous figures serve only to work out a rate. Without reports none of them is
        // carried over, so old values do not linger on screen.
        QTest::newRow("nothing at all") << Reports{} << StreamStats(1.0, 2.0, 3.0, 4, 5, 6, true) << StreamStats();
    }

    void fromReports() {
        QFETCH(Reports, reports);
        QFETCH(StreamStats, previous);
        QFETCH(StreamStats, expected);
        const auto actual = StreamStats::fromReports(reports, previous);
        // Presence is compared first, because the next line dereferences both optionals and a
        // failed QCOMPARE leaves the function before that.
        QCOMPARE(actual.roundTripTimeMs().has_value(), expected.roundTripTimeMs().has_value());
        // Turning seconds into milliseconds can leave a rounding error, so exact equality would be
        // too strict. qFuzzyCompare is no use against zero, so expected rows should avoid 0.0
        // here.
        if (expected.roundTripTimeMs()) QVERIFY(qFuzzyCompare(*actual.roundTripTimeMs(), *expected.roundTripTimeMs()));
        QCOMPARE(actual.framesPerSecond().has_value(), expected.framesPerSecond().has_value());
        if (expected.framesPerSecond()) QVERIFY(qFuzzyCompare(*actual.framesPerSecond(), *expected.framesPerSecond()));
        QCOMPARE(actual.timestamp(), expected.timestamp());
        QCOMPARE(actual.frameWidth(), expected.frameWidth());
        QCOMPARE(actual.frameHeight(), expected.frameHeight());
        QCOMPARE(actual.framesDecoded(), expected.framesDecoded());
        QCOMPARE(actual.relayed(), expected.relayed());
    }

    // What the viewer learns about loss and its repair: counts as they are (text too), the
    // durations from seconds to milliseconds, and nothing without an inbound video report.
    void recoveryFigures_data() {
        QTest::addColumn<Reports>("reports");
        QTest::addColumn<StreamRecoveryStats>("expected");
        // The fields follow the order of the report above them. Both freeze durations of 0.25
        // seconds become 250 ms, the longest one after being read from text.
        QTest::newRow("all figures")
            << Reports{inbound(1000, {{"packetsLost", 3}, {"nackCount", 17}, {"packetsRepaired", 14},
                                      {"retransmittedPacketsReceived", 15}, {"pliCount", 2},
                                      {"keyFramesDecoded", 4}, {"freezeCount", 1}, {"totalFreezesDuration", 0.25},
                                      {"longestFreezeDuration", "0.25"}})}
            << StreamRecoveryStats{3, 17, 14, 15, 2, 4, 1, 250.0, 250.0};
        // A freeze count of 0 stays 0, meaning no freezes, while a count that was not reported is
        // empty.
        QTest::newRow("some figures")
            << Reports{inbound(1000, {{"nackCount", "5"}, {"freezeCount", 0}})}
            << StreamRecoveryStats{std::nullopt, 5, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0,
                                   std::nullopt, std::nullopt};
        QTest::newRow("no inbound video")
            << Reports{report("IN2", "inbound-rtp", 5000, {{"kind", "audio"}, {"nackCount", 9}})}
            << StreamRecoveryStats{};
    }

    void recoveryFigures() {
        QFETCH(Reports, reports);
        QFETCH(StreamRecoveryStats, expected);
        // Compares exactly, durations included; this works because 0.25 has an exact binary form.
        // A new row with a value such as 0.1 might need a tolerance.
        QVERIFY(StreamStats::fromReports(reports, StreamStats()).recovery() == expected);
    }

    // A single figure, here one decoded frame, is enough to make the value not empty.
    void emptyValue() {
        QVERIFY(StreamStats().isEmpty());
        QVERIFY(!StreamStats(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1, std::nullopt).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstStreamStats)
#include "tst_stream_stats.moc"
