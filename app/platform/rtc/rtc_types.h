#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace corvana::rtc {

// When a screen capture takes a picture.
enum class CapturePacing {
    Damage, // as soon as the monitor changes (XDamage; a fixed tick when the server lacks it)
    Tick,   // on a fixed tick at the frame cap
};

struct IceCandidate {
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<int> sdpMLineIndex;
};

struct SessionDescription {
    QString type; // "offer" or "answer"
    QString sdp;
};

// One entry of an RTP sender's parameters, with the W3C member names.
struct EncodingParameters {
    std::optional<qint64> maxBitrate;
    std::optional<double> maxFramerate;
    std::optional<double> scaleResolutionDownBy;
    std::optional<qint64> minBitrate;
    std::optional<QString> scalabilityMode;
    std::optional<quint32> ssrc;
};

struct SenderParameters {
    std::vector<EncodingParameters> encodings;
};

struct DataChannelInit {
    bool ordered = true;
    std::optional<int> maxPacketLifeTime;
    std::optional<int> maxRetransmits;
    QString protocol;
    bool negotiated = false;
};

enum class DataChannelState { connecting, open, closing, closed };

} // namespace corvana::rtc
