#pragma once

#include "models/screen_source.h"
#include "models/signaling_state.h"
#include "models/turn_credentials.h"
#include "models/video_quality.h"
#include "models/webrtc_status.h"

#include <QObject>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace corvana {

// What the session needs of the signaling client. The product passes an adapter over
// SignalingService; tests script a peer through a fake.
class SignalingPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual SignalingStatus status() const = 0;
    virtual std::optional<QString> deviceId() const = 0;
    // Sends one JSON object; false when it could not be sent.
    virtual bool send(const nlohmann::json& message) = 0;
    virtual QCoro::Task<std::optional<TurnCredentials>> freshTurnCredentials() = 0;
    virtual QCoro::Task<std::optional<TurnCredentials>> refreshTurnCredentials() = 0;

Q_SIGNALS:
    void changed();
    // A session message from the server.
    void message(const nlohmann::json& message);
};

// What the session needs of the media transport (WebRtcService in the product).
class MediaTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual WebRtcStatus status() const = 0;
    virtual std::optional<QString> error() const = 0;
    // Host: the capture stream exists.
    virtual bool hasLocalStream() const = 0;

    virtual QCoro::Task<> start(bool isViewer, QString sessionId, std::optional<TurnCredentials> turn,
                                std::optional<ScreenSource> screen) = 0;
    virtual QCoro::Task<> handleSignal(nlohmann::json message) = 0;
    // Fails when the text cannot be sent on the data channel.
    virtual QCoro::Task<> send(QString text) = 0;
    // Fails when the change was not applied.
    virtual QCoro::Task<> setQuality(VideoQuality quality) = 0;
    virtual QCoro::Task<std::vector<ScreenSource>> screenSources() = 0;
    virtual QCoro::Task<> close() = 0;
    virtual void dispose() = 0;

Q_SIGNALS:
    void changed();
    // An offer, answer or candidate message for the other side (with the session ID).
    void outgoingSignal(const nlohmann::json& message);
    // One text received on the data channel.
    void incomingData(const QString& text);
};

} // namespace corvana
