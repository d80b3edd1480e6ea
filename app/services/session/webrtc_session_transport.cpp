#include "services/session/webrtc_session_transport.h"

#include "services/media/webrtc_service.h"

namespace corvana {

WebRtcSessionTransport::WebRtcSessionTransport(WebRtcService& service, QObject* parent)
    : MediaTransport(parent), m_service(service) {
    connect(&m_service, &WebRtcService::changed, this, &MediaTransport::changed);
    connect(&m_service, &WebRtcService::outgoingSignal, this, &MediaTransport::outgoingSignal);
    connect(&m_service, &WebRtcService::incomingData, this, &MediaTransport::incomingData);
}

WebRtcStatus WebRtcSessionTransport::status() const { return m_service.status(); }
std::optional<QString> WebRtcSessionTransport::error() const { return m_service.error(); }
bool WebRtcSessionTransport::hasLocalStream() const { return m_service.localStream() != nullptr; }

QCoro::Task<> WebRtcSessionTransport::start(bool isViewer, QString sessionId, std::optional<TurnCredentials> turn,
                                            std::optional<ScreenSource> screen) {
    return m_service.start(isViewer, std::move(sessionId), std::move(turn), std::move(screen));
}

QCoro::Task<> WebRtcSessionTransport::handleSignal(nlohmann::json message) {
    return m_service.handleSignal(std::move(message));
}

QCoro::Task<> WebRtcSessionTransport::send(QString text) { return m_service.send(std::move(text)); }

QCoro::Task<> WebRtcSessionTransport::setQuality(VideoQuality quality) { return m_service.setQuality(quality); }

QCoro::Task<std::vector<ScreenSource>> WebRtcSessionTransport::screenSources() { return m_service.screenSources(); }

QCoro::Task<> WebRtcSessionTransport::close() { return m_service.close(); }

void WebRtcSessionTransport::dispose() { m_service.dispose(); }

} // namespace corvana
