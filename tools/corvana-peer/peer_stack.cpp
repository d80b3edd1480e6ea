/*
 * Builds the service container of one peer on top of its profile directory and hands out the
 * container's services by reference. The constructor only wires things together; start() sets the
 * services going, and shutdown() returns the container's own quit task for the caller to await.
 * The sharing indicator reports back through the stack's sharingChanged signal, so it keeps a
 * reference to the stack that owns it.
 */
#include "peer_stack.h"

#include "platform/storage/file_credential_store.h"
#include "platform/storage/json_file_preferences_store.h"
#include "platform/storage/private_files.h"
#include "providers/app_container.h"
#include "services/desktop/host_sharing.h"
#include "services/input/input_injector.h"

#include <QDir>

namespace corvana::peer {

// Without a screen there is no banner; the peer still has to say that it shares, and does so
// through sharingChanged (corvana-peer prints it as an event).
class HeadlessSharingIndicator final : public HostSharing {
public:
    explicit HeadlessSharingIndicator(PeerStack& stack) : m_stack(stack) {}
    // There is nothing to await, but the co_return is needed to make this body a coroutine.
    QCoro::Task<> beginHostSharing() override {
        Q_EMIT m_stack.sharingChanged(true);
        co_return;
    }
    QCoro::Task<> endHostSharing() override {
        Q_EMIT m_stack.sharingChanged(false);
        co_return;
    }

private:
    PeerStack& m_stack;
};

namespace {

PlatformServices profileServices(const QString& profileDir) {
    makePrivateDirectory(profileDir);
    const QDir dir(profileDir);
    const QString preferences = dir.filePath(QStringLiteral("preferences.json"));
    const QString credentials = dir.filePath(QStringLiteral("credentials.json"));
    const QString data = dir.absolutePath();
    PlatformServices services;
    // The factories capture their paths by value, because they outlive this function's local
    // variables.
    services.preferencesStore = [preferences] { return std::make_shared<JsonFilePreferencesStore>(preferences); };
    services.secureCredentialStore = [credentials] { return std::make_shared<FileCredentialStore>(credentials); };
    services.applicationDataDirectory = [data] { return data; };
    return services;
}

} // namespace

PeerStack::PeerStack(const QString& serverUrl, const QString& profileDir, const QString& stunUrl, bool tickCapture,
                     QObject* parent)
    : QObject(parent), m_indicator(std::make_unique<HeadlessSharingIndicator>(*this)) {
    m_container =
        new AppContainer(profileServices(profileDir), ContainerOptions{serverUrl, stunUrl, tickCapture}, this);
    // The container gets a plain pointer while the stack keeps ownership, so the destructor has to
    // take it back.
    m_container->setHostSharing(m_indicator.get());
}

PeerStack::~PeerStack() {
    // The container is a child object, deleted by the QObject base only after m_indicator is gone.
    // It is therefore disposed while the indicator still exists, and then its pointer is cleared
    // so it can't dangle.
    m_container->dispose();
    m_container->setHostSharing(nullptr);
}

void PeerStack::start() { m_container->startServices(); }

QCoro::Task<> PeerStack::shutdown() { return m_container->shutdown(); }

SignalingService& PeerStack::signaling() { return m_container->signalingServiceProvider(); }
WebRtcService& PeerStack::transport() { return m_container->webrtcServiceProvider(); }
SessionService& PeerStack::session() { return m_container->sessionServiceProvider(); }
SessionPassword& PeerStack::password() { return m_container->sessionPasswordProvider(); }
InputInjector& PeerStack::injector() { return *m_container->inputInjectorProvider(); }

} // namespace corvana::peer
