/*
 * Condenses a list of WebRTC statistics reports into the few figures kept for one stream. It first
 * finds the inbound video report and the active candidate pair, then reads frame figures from the
 * one and round-trip time and relay use from the other. A missing report or value leaves its
 * figure empty instead of failing. The previous result is needed only to work out a frame rate
 * when the report has none.
 */
#include "models/stream_stats.h"

#include <cmath>

namespace corvana {
namespace {

using nlohmann::json;

// Lenient number reading: numbers as they are, anything else through its text.
std::optional<double> number(const json& values, const char* key) {
    const auto it = values.find(key);
    if (it == values.end() || it->is_null()) return std::nullopt;
    if (it->is_number()) return it->get<double>();
    const std::string text = it->is_string() ? it->get<std::string>() : it->dump();
    bool ok = false;
    const double parsed = QString::fromStdString(text).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(parsed)) return std::nullopt;
    return parsed;
}

std::optional<qint64> integer(const json& values, const char* key) {
    const auto value = number(values, key);
    if (!value) return std::nullopt;
    // Truncates toward zero: 29.9 becomes 29 and -1.5 becomes -1.
    return static_cast<qint64>(std::trunc(*value));
}

std::optional<QString> text(const json& values, const char* key) {
    const auto it = values.find(key);
    if (it == values.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

bool isVideo(const json& values) {
    // Either member is enough. An absent one gives none, which compares unequal to "video".
    return text(values, "kind") == QStringLiteral("video") || text(values, "mediaType") == QStringLiteral("video");
}

} // namespace

StreamRecoveryStats StreamRecoveryStats::fromInbound(const json& values) {
    // The reports give durations in seconds, so 0.25 becomes 250; an absent value stays absent
    // rather than becoming 0.
    const auto milliseconds = [&](const char* key) -> std::optional<double> {
        const auto seconds = number(values, key);
        return seconds ? std::optional<double>(*seconds * 1000.0) : std::nullopt;
    };
    // The values are positional, so their order must follow the declaration of
    // StreamRecoveryStats; swapping two of the same type would still compile.
    return StreamRecoveryStats{integer(values, "packetsLost"),
                               integer(values, "nackCount"),
                               integer(values, "packetsRepaired"),
                               integer(values, "retransmittedPacketsReceived"),
                               integer(values, "pliCount"),
                               integer(values, "keyFramesDecoded"),
                               integer(values, "freezeCount"),
                               milliseconds("totalFreezesDuration"),
                               milliseconds("longestFreezeDuration")};
}

StreamStats StreamStats::fromReports(const std::vector<StatsReport>& reports, const StreamStats& previous) {
    std::optional<QString> selectedPairId;
    const StatsReport* inbound = nullptr;
    for (const auto& report : reports) {
        if (report.type == u"transport") {
            if (auto id = text(report.values, "selectedCandidatePairId")) selectedPairId = id;
        } else if (report.type == u"inbound-rtp" && isVideo(report.values)) {
            // Points into the caller's list, which outlives every use here. With several video
            // reports the last one wins.
            inbound = &report;
        }
    }

    const StatsReport* pair = nullptr;
    // Needs a second pass because the transport report naming the selected pair may come after the
    // pair itself.
    for (const auto& report : reports) {
        if (report.type != u"candidate-pair") continue;
        // Once a transport names a pair, only that ID counts: if no report has it, there is no
        // pair, and the nominated one is not used instead. Without such a name, the last pair both
        // nominated and succeeded is taken.
        if (selectedPairId) {
            if (report.id == *selectedPairId) pair = &report;
        } else {
            const auto nominated = report.values.find("nominated");
            if (nominated != report.values.end() && nominated->is_boolean() && nominated->get<bool>() &&
                text(report.values, "state") == QStringLiteral("succeeded")) {
                pair = &report;
            }
        }
    }

    std::optional<qint64> framesDecoded;
    std::optional<double> framesPerSecond;
    std::optional<qint64> frameWidth;
    std::optional<qint64> frameHeight;
    std::optional<double> timestamp;
    StreamRecoveryStats recovery;
    if (inbound) {
        recovery = StreamRecoveryStats::fromInbound(inbound->values);
        framesDecoded = integer(inbound->values, "framesDecoded");
        framesPerSecond = number(inbound->values, "framesPerSecond");
        timestamp = inbound->timestamp;
        // The time must have moved forward, which also keeps the divisor below above zero.
        if (!framesPerSecond && framesDecoded && previous.framesDecoded() && previous.timestamp() &&
            *timestamp > *previous.timestamp()) {
            // Timestamps are in milliseconds, hence the factor: 15 more frames over 500 ms give 15
            // * 1000 / 500 = 30 frames per second.
            const double rate = double(*framesDecoded - *previous.framesDecoded()) * 1000.0 /
                                (*timestamp - *previous.timestamp());
            // A decoded count lower than before, as after a restarted counter, gives a negative
            // rate, and the figure then stays empty.
            if (rate >= 0) framesPerSecond = rate;
        }
        frameWidth = integer(inbound->values, "frameWidth");
        frameHeight = integer(inbound->values, "frameHeight");
    }

    std::optional<double> roundTripTimeMs;
    std::optional<bool> relayed;
    if (pair) {
        if (auto seconds = number(pair->values, "currentRoundTripTime")) roundTripTimeMs = *seconds * 1000.0;
        const auto localId = text(pair->values, "localCandidateId");
        const auto remoteId = text(pair->values, "remoteCandidateId");
        std::optional<QString> localType;
        std::optional<QString> remoteType;
        // The candidates are separate reports found by ID, and they may stand anywhere in the
        // list.
        for (const auto& report : reports) {
            if (localId && report.id == *localId) localType = text(report.values, "candidateType");
            if (remoteId && report.id == *remoteId) remoteType = text(report.values, "candidateType");
        }
        // One relay end is enough for true, even if the other is unknown. False needs both types
        // known; otherwise the answer stays empty.
        if (localType == QStringLiteral("relay") || remoteType == QStringLiteral("relay")) {
            relayed = true;
        } else if (localType && remoteType) {
            relayed = false;
        }
    }

    return StreamStats(roundTripTimeMs, framesPerSecond, timestamp, frameWidth, frameHeight, framesDecoded, relayed,
                       std::move(recovery));
}

} // namespace corvana
