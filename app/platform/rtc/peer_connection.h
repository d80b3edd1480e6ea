#pragma once

#include "models/stream_stats.h"
#include "platform/rtc/data_channel.h"
#include "platform/rtc/media_stream.h"
#include "platform/rtc/rtc_types.h"

#include <QObject>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvana::rtc {

class PeerConnection;

// The sending side of one track; its parameters map to the live encoder.
class RtpSender {
public:
    virtual ~RtpSender() = default;
    virtual std::shared_ptr<MediaTrack> track() const = 0;
    virtual SenderParameters parameters() const = 0;
    // Applies the parameters; false when the stack did not apply them.
    virtual bool setParameters(const SenderParameters& parameters) = 0;
};

// One WebRTC peer connection on GStreamer's webrtcbin. Main thread only; every event arrives
// as a queued signal.
class PeerConnection : public QObject {
    Q_OBJECT
public:
    // `configuration`: {"iceServers": [{"urls": [...], "username"?, "credential"?}],
    // "iceTransportPolicy": "all" | "relay", ...}. Throws std::runtime_error when the stack
    // cannot be built.
    explicit PeerConnection(const nlohmann::json& configuration, QObject* parent = nullptr);
    ~PeerConnection() override;

    // Sends `track` (a screen capture) as video.
    void addTrack(const std::shared_ptr<MediaTrack>& track, const std::shared_ptr<MediaStream>& stream);
    std::vector<std::shared_ptr<RtpSender>> senders() const;

    std::shared_ptr<DataChannel> createDataChannel(const QString& label, const DataChannelInit& init);

    // Constraints {"mandatory": {"OfferToReceiveAudio": bool, "OfferToReceiveVideo": bool}}:
    // receiving video adds a receive-only H.264 transceiver when none exists; audio is never
    // offered.
    QCoro::Task<SessionDescription> createOffer(nlohmann::json constraints);
    QCoro::Task<SessionDescription> createAnswer(nlohmann::json constraints);
    QCoro::Task<> setLocalDescription(SessionDescription description);
    QCoro::Task<> setRemoteDescription(SessionDescription description);
    QCoro::Task<> addIceCandidate(IceCandidate candidate);
    // The remote candidates added so far, in the order they were given to the ICE agent.
    const std::vector<IceCandidate>& remoteCandidates() const;

    // Reports with W3C field names; inbound video figures come from the decode branch and the
    // candidate pair's round-trip time from the data channel's probes (see DataChannel).
    QCoro::Task<std::vector<StatsReport>> getStats();

    // Stops the media, closes the transport and frees the pipeline; later calls share it.
    QCoro::Task<> dispose();

    struct Impl;

Q_SIGNALS:
    void iceCandidate(const corvana::rtc::IceCandidate& candidate);
    void connectionStateChanged(const QString& state);
    void iceConnectionStateChanged(const QString& state);
    void remoteTrack(const std::shared_ptr<corvana::rtc::MediaTrack>& track,
                     const std::vector<std::shared_ptr<corvana::rtc::MediaStream>>& streams);
    void dataChannel(const std::shared_ptr<corvana::rtc::DataChannel>& channel);

private:
    std::shared_ptr<Impl> m_impl;
};

// Creates the peer connection of one session from its configuration. The service layer is
// given one, so it never constructs the GStreamer class itself.
using PeerConnectionFactory = std::function<std::shared_ptr<PeerConnection>(const nlohmann::json& configuration)>;

// Peer connections over GStreamer's webrtcbin.
PeerConnectionFactory gstreamerPeerConnections();

} // namespace corvana::rtc
