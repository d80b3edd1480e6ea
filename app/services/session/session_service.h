#pragma once

#include "models/remote_input.h"
#include "models/screen_source.h"
#include "models/session_state.h"
#include "models/turn_credentials.h"
#include "platform/async/alive_guard.h"
#include "platform/async/serial_queue.h"
#include "platform/async/shared_operation.h"
#include "services/session/password_guard.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvana {

class HostCapabilitiesService;
class InputInjector;
class MediaTransport;
class SignalingPort;

// The hub of the program: owns the single SessionState and runs both sides of a session — the
// viewer's request and negotiation, the host's password check, approval, screen choice and
// sharing — plus the data-channel traffic of a connected session (pings, quality, control
// permission, remote input). Everything runs on the UI thread; an epoch counter makes every
// continuation of an earlier session do nothing.
class SessionService : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<QString()> readPassword;
        std::function<void()> regeneratePassword;
        std::function<QCoro::Task<>()> beginHostSharing;
        std::function<QCoro::Task<>()> endHostSharing;
    };
    struct Timing {
        std::chrono::milliseconds request{45000};
        std::chrono::milliseconds approval{45000};
        std::chrono::milliseconds screenSelection{45000};
        std::chrono::milliseconds negotiation{30000};
        std::chrono::milliseconds quality{5000};
        // A peer that leaves sends bye through the server and closes the direct connection at
        // once, so the close usually arrives first; a connected session waits this long for
        // the bye before ending with the transport's own failure.
        std::chrono::milliseconds peerEndGrace{1500};
    };
    // Receives the shareable monitors (more than one) and returns the chosen one or none.
    using PickScreen = std::function<QCoro::Task<std::optional<ScreenSource>>(std::vector<ScreenSource>)>;

    static constexpr int maxOutstandingPings = 16;
    static constexpr int maxInputsInFlight = 128;

    // `injector` may be null (then remote control is unsupported); `capabilities` may be null.
    SessionService(SignalingPort& signaling, MediaTransport& transport, std::shared_ptr<InputInjector> injector,
                   HostCapabilitiesService* capabilities, Callbacks callbacks, std::unique_ptr<PasswordGuard> guard,
                   QObject* parent = nullptr);
    ~SessionService() override;

    void setTiming(Timing timing) { m_timing = timing; }

    const SessionState& state() const { return m_state; }

    bool requestConnection(const QString& targetId, const QString& password);
    QCoro::Task<> accept(PickScreen pickScreen);
    QCoro::Task<> reject();
    QCoro::Task<> disconnect();
    void passwordRegenerated();

    QCoro::Task<> setAllowControl(bool allowed);
    QCoro::Task<> sendInput(RemoteInput input);
    QCoro::Task<> sendSecureAttention();
    QCoro::Task<> sendPing();
    QCoro::Task<> requestQuality(VideoQuality quality);

    void dispose();

    // The input token this side holds (host: granted; viewer: received), for tests and tools.
    const std::optional<QString>& inputToken() const { return m_inputToken; }

Q_SIGNALS:
    void changed();

private:
    struct EndRequest {
        QString message;
        bool isError = false;
        bool notifyPeer = true;
        QString reason = QStringLiteral("user_ended");
    };

    // session_service.cpp: phases
    static EndRequest rejectedEnd(const QString& reason);
    static EndRequest byeEnd(const QString& reason);
    QString initialControlMessage(bool supported) const;
    void publish(SessionState next);
    QCoro::Task<> endSession(EndRequest request);
    QCoro::Task<> runEnd(EndRequest request);
    void endInBackground(const EndRequest& request);
    bool sendSessionMessage(nlohmann::json message);
    void armPhaseTimer(std::chrono::milliseconds duration, const QString& message);
    void enterNegotiation();
    void onSignalingMessage(const nlohmann::json& message);
    QCoro::Task<> handleMessage(nlohmann::json message);
    QCoro::Task<> handleConnectRequest(nlohmann::json message);
    QCoro::Task<> handleViewerAccept(nlohmann::json message);
    void onTransportSignal(const nlohmann::json& message);
    void onTransportChanged();
    void onSignalingChanged();
    void onCapabilitiesChanged();
    QCoro::Task<> runAccept(PickScreen pickScreen, quint64 epoch);
    QCoro::Task<> refreshCapabilities();
    QCoro::Task<> releaseInjector();
    bool isStale(quint64 epoch) const { return m_disposed || epoch != m_epoch; }
    InputInjector& injector() const;

    // session_control.cpp: the data channel
    void onIncomingData(const QString& text);
    QCoro::Task<> sendControlMessage(nlohmann::ordered_json message);
    void announceControlStatus();
    QCoro::Task<> applyQuality(VideoQuality quality, QString id, quint64 epoch);
    void queueHostInput(nlohmann::json message);
    QCoro::Task<> runHostInput(nlohmann::json message, quint64 epoch, QString token);
    QCoro::Task<> controlFailure(std::optional<QString> reason, bool permissionChange);
    void controlFailureInBackground(std::optional<QString> reason, bool permissionChange = false);
    void onQualityTimeout(QString id);
    void resetControlItems();
    QString nextCounterId();

    SignalingPort& m_signaling;
    MediaTransport& m_transport;
    std::shared_ptr<InputInjector> m_injector;
    HostCapabilitiesService* m_capabilities;
    Callbacks m_callbacks;
    std::unique_ptr<PasswordGuard> m_guard;
    Timing m_timing;

    SessionState m_state;
    quint64 m_epoch = 0;
    QTimer m_phaseTimer;
    QMetaObject::Connection m_phaseTimeout;
    QMetaObject::Connection m_transportEnd;
    SharedOperation<void> m_ending;
    bool m_approved = false;
    bool m_acceptedSent = false;
    std::optional<TurnCredentials> m_hostTurn;
    bool m_requestHadNoTurn = false;
    std::optional<ScreenSource> m_selectedSource;
    SerialQueue m_messageQueue;
    SerialQueue m_nativeQueue;
    bool m_disposed = false;

    // Data channel
    std::optional<QString> m_inputToken;
    QSet<QString> m_outstandingPings;
    std::optional<QString> m_pendingQuality;
    QTimer m_qualityTimer;
    QTimer m_transportEndTimer;
    QMetaObject::Connection m_qualityTimeout;
    quint64 m_controlGeneration = 0;
    bool m_controlFailureLatch = false;
    int m_hostInFlight = 0;
    int m_viewerPending = 0;
    SerialQueue m_viewerSendChain;
    quint64 m_counter = 0;

    QList<QMetaObject::Connection> m_subscriptions;
    AliveGuard m_alive;
};

} // namespace corvana
