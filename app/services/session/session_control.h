#pragma once

#include "models/remote_input.h"
#include "models/screen_source.h"
#include "models/session_state.h"
#include "models/video_quality.h"
#include "platform/async/alive_guard.h"
#include "platform/async/serial_queue.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace corvana {

class InputInjector;
class MediaTransport;

// What the data-channel control protocol needs from the session that owns it.
class SessionControlOwner {
public:
    virtual const SessionState& state() const = 0;
    // Changes with every session; work begun under an older value does nothing.
    virtual quint64 epoch() const = 0;
    virtual bool isDisposed() const = 0;
    virtual void publish(SessionState next) = 0;
    // The monitor the host shares, if one was chosen.
    virtual const std::optional<ScreenSource>& selectedSource() const = 0;
    // Ends the session with `message` as an error.
    virtual void endWithError(const QString& message) = 0;
    virtual QCoro::Task<> endNowWithError(const QString& message) = 0;

protected:
    ~SessionControlOwner() = default;
};

// The data-channel traffic of a connected session: pings, quality requests, the host's control
// permission with its per-grant input token, and remote input in both directions. Owned by the
// session, whose state it reads and publishes through SessionControlOwner. UI thread only.
class SessionControl : public QObject {
    Q_OBJECT
public:
    static constexpr int maxOutstandingPings = 16;
    static constexpr int maxInputsInFlight = 128;

    // `nativeQueue` serialises every call into the injector, shared with the session's own
    // configure and release steps.
    SessionControl(SessionControlOwner& owner, MediaTransport& transport, std::shared_ptr<InputInjector> injector,
                   SerialQueue& nativeQueue, QObject* parent = nullptr);

    void setQualityTimeout(std::chrono::milliseconds timeout) { m_qualityTimeout = timeout; }

    // The input token this side holds (host: granted; viewer: received).
    const std::optional<QString>& inputToken() const { return m_inputToken; }
    // Whether control was withdrawn after a failure in this session; it is not offered again
    // on its own.
    bool failureLatched() const { return m_failureLatch; }

    // Session events.
    void onIncomingData(const QString& text);
    // The session just connected: the viewer asks for its first quality and the control status;
    // the host announces it.
    void sessionConnected();
    // A new screen was chosen: no token, no latched failure.
    void sessionPrepared();
    // The session is ending or disposed: nothing pending survives, no token stays valid.
    void reset();
    void announceStatus();
    // Withdraws control (a failure, or the permission going away with `permissionChange`).
    void withdrawInBackground(std::optional<QString> reason, bool permissionChange = false);

    // User actions.
    QCoro::Task<> setAllowControl(bool allowed);
    QCoro::Task<> sendInput(RemoteInput input);
    QCoro::Task<> sendSecureAttention();
    QCoro::Task<> sendPing();
    QCoro::Task<> requestQuality(VideoQuality quality);

private:
    bool isStale(quint64 epoch) const { return m_owner.isDisposed() || epoch != m_owner.epoch(); }
    bool isConnected() const { return m_owner.state().phase == SessionPhase::connected; }
    QCoro::Task<> send(nlohmann::ordered_json message);
    QCoro::Task<> applyQuality(VideoQuality quality, QString id, quint64 epoch);
    void onQualityReply(const QString& type, const QString& id, const nlohmann::json& message);
    void onPing(const QString& id);
    void queueHostInput(nlohmann::json message);
    QCoro::Task<> runHostInput(nlohmann::json message, quint64 epoch, QString token);
    QCoro::Task<> withdraw(std::optional<QString> reason, bool permissionChange);
    void onQualityTimeout(QString id);
    QString nextCounterId();

    SessionControlOwner& m_owner;
    MediaTransport& m_transport;
    std::shared_ptr<InputInjector> m_injector;
    SerialQueue& m_nativeQueue;
    std::chrono::milliseconds m_qualityTimeout{5000};

    std::optional<QString> m_inputToken;
    QSet<QString> m_outstandingPings;
    std::optional<QString> m_pendingQuality;
    QTimer m_qualityTimer;
    QMetaObject::Connection m_qualityTimeoutConnection;
    quint64 m_generation = 0;
    bool m_failureLatch = false;
    int m_hostInFlight = 0;
    int m_viewerPending = 0;
    SerialQueue m_viewerSendChain;
    quint64 m_counter = 0;
    AliveGuard m_alive;
};

} // namespace corvana
