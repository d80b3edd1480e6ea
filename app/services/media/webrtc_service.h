#pragma once

#include "models/screen_source.h"
#include "models/stream_stats.h"
#include "models/turn_credentials.h"
#include "models/video_quality.h"
#include "models/webrtc_status.h"
#include "platform/async/alive_guard.h"
#include "platform/async/serial_queue.h"
#include "platform/rtc/data_channel.h"
#include "platform/rtc/media_stream.h"
#include "platform/rtc/peer_connection.h"
#include "services/media/capture_lease.h"
#include "services/media/screen_capture_service.h"

#include <QObject>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace corvana {

// The one peer connection of the current session: the host sends its chosen monitor, the
// viewer receives it and opens the "input" data channel. All work runs on the UI thread; every
// callback and continuation of an older generation does nothing.
class WebRtcService : public QObject {
    Q_OBJECT
public:
    static constexpr int maxPendingCandidates = 256;
    static constexpr int maxMessageLength = 4096;
    static constexpr quint64 maxBufferedAmount = 65536;

    WebRtcService(ScreenCaptureService& capture, rtc::PeerConnectionFactory peerConnections,
                  QString stunUrl = QStringLiteral(CORVANA_STUN_URL), QObject* parent = nullptr);
    ~WebRtcService() override;

    WebRtcStatus status() const { return m_status; }
    const std::optional<QString>& error() const { return m_error; }
    bool isViewer() const { return m_isViewer; }
    const StreamStats& stats() const { return m_stats; }
    const std::shared_ptr<rtc::MediaStream>& localStream() const { return m_localStream; }
    const std::shared_ptr<rtc::MediaStream>& remoteStream() const { return m_remoteStream; }
    bool isDisposed() const { return m_disposed; }
    quint64 generation() const { return m_generation; }
    int pendingCandidateCount() const { return int(m_pendingCandidates.size()); }
    // The current peer connection, for diagnostics and tests.
    const std::shared_ptr<rtc::PeerConnection>& peerConnection() const { return m_peer; }

    // {"sdpSemantics": "unified-plan", "iceTransportPolicy": "all", "iceServers": [STUN, TURN?]}
    nlohmann::ordered_json configuration(const std::optional<TurnCredentials>& turn) const;

    QCoro::Task<> start(bool isViewer, QString sessionId, std::optional<TurnCredentials> turn,
                        std::optional<ScreenSource> screen = std::nullopt);
    QCoro::Task<> handleSignal(nlohmann::json message);
    QCoro::Task<> send(QString text);
    QCoro::Task<> setQuality(VideoQuality quality);
    QCoro::Task<> refreshStats();
    QCoro::Task<std::vector<ScreenSource>> screenSources();
    QCoro::Task<> close();
    void dispose();

Q_SIGNALS:
    // Any change of status, error, streams or statistics.
    void changed();
    // An `offer`, `answer` or `candidate` message for the other side.
    void outgoingSignal(const nlohmann::json& message);
    // One text received on the data channel.
    void incomingData(const QString& text);

private:
    struct Released {
        std::shared_ptr<rtc::PeerConnection> peer;
        std::shared_ptr<rtc::DataChannel> channel;
        std::shared_ptr<CaptureLease> lease;
        std::shared_ptr<rtc::MediaStream> remoteStream;
    };

    bool isCurrent(quint64 generation) const { return !m_disposed && generation == m_generation; }
    void notify();
    void setStatus(WebRtcStatus status, std::optional<QString> error);
    void fail(quint64 generation, const QString& message);
    void installHandlers(const std::shared_ptr<rtc::PeerConnection>& peer, quint64 generation);
    void attachDataChannel(const std::shared_ptr<rtc::DataChannel>& channel, quint64 generation);
    void onChannelState(rtc::DataChannelState state, quint64 generation);
    QCoro::Task<> release();
    static QCoro::Task<> runRelease(WebRtcService* self, AliveGuard::Token alive, Released taken);
    QCoro::Task<> processSignal(nlohmann::json message, quint64 generation);
    QCoro::Task<> applySignal(nlohmann::json message, quint64 generation);
    QCoro::Task<> applyQuality(VideoQuality quality);
    QCoro::Task<> startWork(bool isViewer, QString sessionId, std::optional<TurnCredentials> turn,
                            std::optional<ScreenSource> screen, quint64 generation);

    ScreenCaptureService& m_capture;
    rtc::PeerConnectionFactory m_peerConnections;
    QString m_stunUrl;
    WebRtcStatus m_status = WebRtcStatus::idle;
    std::optional<QString> m_error;
    std::shared_ptr<rtc::PeerConnection> m_peer;
    std::shared_ptr<rtc::DataChannel> m_channel;
    std::shared_ptr<rtc::MediaStream> m_localStream;
    std::shared_ptr<rtc::MediaStream> m_remoteStream;
    std::shared_ptr<CaptureLease> m_captureLease;
    bool m_isViewer = false;
    QString m_sessionId;
    StreamStats m_stats;
    std::vector<rtc::IceCandidate> m_pendingCandidates;
    bool m_remoteDescriptionApplied = false;
    quint64 m_generation = 0;
    bool m_disposed = false;
    bool m_notifying = true;
    std::shared_ptr<SerialQueue> m_signalQueue = std::make_shared<SerialQueue>();
    SerialQueue m_qualityQueue;
    SerialQueue m_releaseQueue;
    QTimer m_statsTimer;
    bool m_statsInProgress = false;
    AliveGuard m_alive;
};

} // namespace corvana
