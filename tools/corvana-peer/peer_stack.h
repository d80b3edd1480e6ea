#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace corvana {
class AppContainer;
class InputInjector;
class SessionPassword;
class SessionService;
class SignalingService;
class WebRtcService;
} // namespace corvana

namespace corvana::peer {

class HeadlessSharingIndicator;

// One device without any screen: the product's own service container, with its storage and
// local records in the profile directory, the signaling client for `serverUrl`, and a headless
// sharing indicator in place of the banner.
class PeerStack : public QObject {
    Q_OBJECT
public:
    // `stunUrl` empty: the build-time public STUN server. `tickCapture`: capture on a fixed tick
    // instead of on change.
    PeerStack(const QString& serverUrl, const QString& profileDir, const QString& stunUrl = {},
              bool tickCapture = false, QObject* parent = nullptr);
    ~PeerStack() override;

    // Starts what runs without a screen: signaling, the session and the history recorder.
    void start();
    // The product's quit sequence (session ended, signaling left, history written, bounded).
    QCoro::Task<> shutdown();

    SignalingService& signaling();
    WebRtcService& transport();
    SessionService& session();
    SessionPassword& password();
    InputInjector& injector();

Q_SIGNALS:
    // The host began (true) or ended (false) showing that it shares its screen.
    void sharingChanged(bool active);

private:
    AppContainer* m_container = nullptr;
    std::unique_ptr<HeadlessSharingIndicator> m_indicator;
};

} // namespace corvana::peer
