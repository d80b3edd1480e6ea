#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace corvana {

// One statistics report of a peer connection, with W3C field names in `values`.
struct StatsReport {
    QString id;
    QString type;
    double timestamp = 0; // milliseconds, as reported
    nlohmann::json values = nlohmann::json::object();
};

// How the received video copes with a lossy path, from the inbound video report. Immutable;
// every field may be absent. Counts are cumulative over the session.
struct StreamRecoveryStats {
    std::optional<qint64> packetsLost;      // never received, even after retransmission
    std::optional<qint64> nackCount;        // retransmission requests sent
    std::optional<qint64> packetsRepaired;  // lost packets a retransmission replaced
    std::optional<qint64> retransmittedPacketsReceived;
    std::optional<qint64> pliCount;         // key frames asked for
    std::optional<qint64> keyFramesDecoded; // key frames that reached the decoder
    std::optional<qint64> freezeCount;
    std::optional<double> totalFreezesDurationMs;
    std::optional<double> longestFreezeMs;

    static StreamRecoveryStats fromInbound(const nlohmann::json& values);
    bool operator==(const StreamRecoveryStats&) const = default;
};

// The viewer's condensed view of the stream. Immutable; every field may be absent.
class StreamStats {
public:
    StreamStats() = default;
    StreamStats(std::optional<double> roundTripTimeMs, std::optional<double> framesPerSecond,
                std::optional<double> timestamp, std::optional<qint64> frameWidth, std::optional<qint64> frameHeight,
                std::optional<qint64> framesDecoded, std::optional<bool> relayed, StreamRecoveryStats recovery = {})
        : m_roundTripTimeMs(roundTripTimeMs), m_framesPerSecond(framesPerSecond), m_timestamp(timestamp),
          m_frameWidth(frameWidth), m_frameHeight(frameHeight), m_framesDecoded(framesDecoded), m_relayed(relayed),
          m_recovery(std::move(recovery)) {}

    static StreamStats fromReports(const std::vector<StatsReport>& reports, const StreamStats& previous);

    const std::optional<double>& roundTripTimeMs() const { return m_roundTripTimeMs; }
    const std::optional<double>& framesPerSecond() const { return m_framesPerSecond; }
    const std::optional<double>& timestamp() const { return m_timestamp; }
    const std::optional<qint64>& frameWidth() const { return m_frameWidth; }
    const std::optional<qint64>& frameHeight() const { return m_frameHeight; }
    const std::optional<qint64>& framesDecoded() const { return m_framesDecoded; }
    const std::optional<bool>& relayed() const { return m_relayed; }
    const StreamRecoveryStats& recovery() const { return m_recovery; }

    bool isEmpty() const { return *this == StreamStats(); }
    bool operator==(const StreamStats&) const = default;

private:
    std::optional<double> m_roundTripTimeMs;
    std::optional<double> m_framesPerSecond;
    std::optional<double> m_timestamp;
    std::optional<qint64> m_frameWidth;
    std::optional<qint64> m_frameHeight;
    std::optional<qint64> m_framesDecoded;
    std::optional<bool> m_relayed;
    StreamRecoveryStats m_recovery;
};

} // namespace corvana
