#pragma once

#include "models/remote_input.h"
#include "models/screen_source.h"
#include "models/session_state.h"
#include "models/turn_credentials.h"
#include "platform/async/alive_guard.h"
#include "platform/async/serial_queue.h"
#include "platform/async/shared_operation.h"
#include "services/session/password_guard.h"
#include "services/session/session_control.h"

#include <QObject>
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
// sharing. The data-channel traffic of a connected session (pings, quality, control
// permission, remote input) is its SessionControl's. Everything runs on the UI thread; an
// epoch counter makes every continuation of an earlier session do nothing.
class SessionService : public QObject, private SessionControlOwner {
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

    static constexpr int maxOutstandingPings = SessionControl::maxOutstandingPings;
    static constexpr int maxInputsInFlight = SessionControl::maxInputsInFlight;

    // `injector` may be null (then remote control is unsupported); `capabilities` may be null.
    SessionService(SignalingPort& signaling, MediaTransport& transport, std::shared_ptr<InputInjector> injector,
                   HostCapabilitiesService* capabilities, Callbacks callbacks, std::unique_ptr<PasswordGuard> guard,
                   QObject* parent = nullptr);
    ~SessionService() override;

    void setTiming(Timing timing) {
        m_timing = timing;
        m_control.setQualityTimeout(timing.quality);
    }

    const SessionState& state() const override { return m_state; }

    bool requestConnection(const QString& targetId, const QString& password);
    QCoro::Task<> accept(PickScreen pickScreen);
    QCoro::Task<> reject();
    QCoro::Task<> disconnect();
    void passwordRegenerated();

    QCoro::Task<> setAllowControl(bool allowed) { return m_control.setAllowControl(allowed); }
    QCoro::Task<> sendInput(RemoteInput input) { return m_control.sendInput(std::move(input)); }
    QCoro::Task<> sendSecureAttention() { return m_control.sendSecureAttention(); }
    QCoro::Task<> sendPing() { return m_control.sendPing(); }
    QCoro::Task<> requestQuality(VideoQuality quality) { return m_control.requestQuality(quality); }

    void dispose();

    // The input token this side holds (host: granted; viewer: received), for tests and tools.
    const std::optional<QString>& inputToken() const { return m_control.inputToken(); }

Q_SIGNALS:
    void changed();

private:
    struct EndRequest {
        QString message;
        bool isError = false;
        bool notifyPeer = true;
        QString reason = QStringLiteral("user_ended");
    };

    // SessionControlOwner
    quint64 epoch() const override { return m_epoch; }
    bool isDisposed() const override { return m_disposed; }
    void publish(SessionState next) override;
    const std::optional<ScreenSource>& selectedSource() const override { return m_selectedSource; }
    void endWithError(const QString& message) override { endInBackground({message, true}); }
    QCoro::Task<> endNowWithError(const QString& message) override { return endSession({message, true}); }

    static EndRequest rejectedEnd(const QString& reason);
    static EndRequest byeEnd(const QString& reason);
    QString initialControlMessage(bool supported) const;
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

    QTimer m_transportEndTimer;
    SessionControl m_control;

    QList<QMetaObject::Connection> m_subscriptions;
    AliveGuard m_alive;
};

} // namespace corvana
