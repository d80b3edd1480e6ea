#include "peer_stack.h"

#include "models/app_settings.h"
#include "platform/storage/file_credential_store.h"
#include "platform/storage/json_file_preferences_store.h"
#include "services/device_key_store.h"
#include "services/host_capabilities_service.h"
#include "services/input_injector/input_injector.h"
#include "services/input_injector/input_injector_factory.h"
#include "services/local_storage.h"
#include "services/password_guard.h"
#include "services/screen_capture_service.h"
#include "services/session_password.h"
#include "services/session_service.h"
#include "services/signaling_service.h"
#include "services/signaling_session_port.h"
#include "services/webrtc_service.h"
#include "services/webrtc_session_transport.h"

#include <QDir>

namespace corvana::peer {

PeerStack::PeerStack(const QString& serverUrl, const QString& profileDir, const QString& stunUrl, QObject* parent)
    : QObject(parent) {
    QDir().mkpath(profileDir);
    const QDir dir(profileDir);
    auto preferences = std::make_shared<JsonFilePreferencesStore>(dir.filePath(QStringLiteral("preferences.json")));
    auto secure = std::make_shared<FileCredentialStore>(dir.filePath(QStringLiteral("credentials.json")));
    m_storage = std::make_unique<LocalStorage>(preferences, secure);

    const AppSettings settings(serverUrl);
    m_signaling = new SignalingService(*m_storage, std::make_shared<DeviceKeyStore>(secure),
                                       [settings] { return settings; }, this);
    m_capture = new ScreenCaptureService(QString(), this);
    m_webrtc = new WebRtcService(*m_capture, stunUrl.isEmpty() ? QStringLiteral(CORVANA_STUN_URL) : stunUrl, this);
    m_signalingPort = new SignalingSessionPort(*m_signaling, this);
    m_transportPort = new WebRtcSessionTransport(*m_webrtc, this);
    m_injector = createInputInjector();
    m_capabilities = new HostCapabilitiesService(m_injector, this);
    m_password = new SessionPassword(this);

    SessionService::Callbacks callbacks;
    callbacks.readPassword = [this] { return m_password->value(); };
    callbacks.regeneratePassword = [this] { m_password->regenerate(); };
    m_session = new SessionService(*m_signalingPort, *m_transportPort, m_injector, m_capabilities, callbacks,
                                   std::make_unique<PasswordGuard>(), this);
    connect(m_password, &SessionPassword::changed, m_session, &SessionService::passwordRegenerated);
}

PeerStack::~PeerStack() {
    m_session->dispose();
    m_capabilities->dispose();
    m_webrtc->dispose();
    m_signaling->dispose();
}

} // namespace corvana::peer
