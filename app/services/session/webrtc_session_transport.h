#pragma once

#include "services/session/session_ports.h"

namespace corvana {

class WebRtcService;

// Presents the WebRTC transport to the session through MediaTransport.
class WebRtcSessionTransport final : public MediaTransport {
    Q_OBJECT
public:
    explicit WebRtcSessionTransport(WebRtcService& service, QObject* parent = nullptr);

    WebRtcStatus status() const override;
    std::optional<QString> error() const override;
    bool hasLocalStream() const override;
    QCoro::Task<> start(bool isViewer, QString sessionId, std::optional<TurnCredentials> turn,
                        std::optional<ScreenSource> screen) override;
    QCoro::Task<> handleSignal(nlohmann::json message) override;
    QCoro::Task<> send(QString text) override;
    QCoro::Task<> setQuality(VideoQuality quality) override;
    QCoro::Task<std::vector<ScreenSource>> screenSources() override;
    QCoro::Task<> close() override;
    void dispose() override;

private:
    WebRtcService& m_service;
};

} // namespace corvana
