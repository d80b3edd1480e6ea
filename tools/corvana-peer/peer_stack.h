#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace corvana {
class DeviceKeyStore;
class HostCapabilitiesService;
class InputInjector;
class LocalStorage;
class ScreenCaptureService;
class SessionPassword;
class SessionService;
class SignalingService;
class SignalingSessionPort;
class WebRtcService;
class WebRtcSessionTransport;
} // namespace corvana

namespace corvana::peer {

// The real service graph of one device, without any screen: storage in the profile directory,
// the signaling client for `serverUrl`, the WebRTC transport, the platform injector and the
// session service.
class PeerStack : public QObject {
    Q_OBJECT
public:
    // `stunUrl` empty: the build-time public STUN server.
    PeerStack(const QString& serverUrl, const QString& profileDir, const QString& stunUrl = {},
              QObject* parent = nullptr);
    ~PeerStack() override;

    SignalingService& signaling() { return *m_signaling; }
    WebRtcService& transport() { return *m_webrtc; }
    SessionService& session() { return *m_session; }
    SessionPassword& password() { return *m_password; }
    InputInjector& injector() { return *m_injector; }

private:
    std::unique_ptr<LocalStorage> m_storage;
    SignalingService* m_signaling = nullptr;
    ScreenCaptureService* m_capture = nullptr;
    WebRtcService* m_webrtc = nullptr;
    SignalingSessionPort* m_signalingPort = nullptr;
    WebRtcSessionTransport* m_transportPort = nullptr;
    std::shared_ptr<InputInjector> m_injector;
    HostCapabilitiesService* m_capabilities = nullptr;
    SessionPassword* m_password = nullptr;
    SessionService* m_session = nullptr;
};

} // namespace corvana::peer
