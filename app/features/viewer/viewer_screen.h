#pragma once

#include "models/remote_input.h"
#include "models/session_state.h"
#include "models/stream_stats.h"
#include "models/video_quality.h"
#include "models/webrtc_status.h"
#include "one_shot_timer.h"
#include "platform/async/alive_guard.h"
#include "screen_lease.h"

#include <QObject>
#include <QSize>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvana {

// The viewer screen's state: the renderer lease, the bound stream, the first-frame watchdog and
// the toolbar's flags, and every value the screen shows, derived from them and from the session,
// transport and statistics pushed in. Lives exactly as long as the screen; close() (or the
// destructor) leaves full screen and disposes the lease. Every late completion of a replaced
// lease, an older binding or a closed screen changes nothing.
class ViewerScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* renderer READ renderer NOTIFY changed)
    Q_PROPERTY(bool rendererReady READ rendererReady NOTIFY changed)
    Q_PROPERTY(bool hasRemoteStream READ hasRemoteStream NOTIFY changed)
    Q_PROPERTY(bool firstFrame READ firstFrame NOTIFY changed)
    Q_PROPERTY(QString videoError READ videoErrorText NOTIFY changed)
    Q_PROPERTY(bool retrying READ retrying NOTIFY changed)
    Q_PROPERTY(bool statsShown READ statsShown NOTIFY changed)
    Q_PROPERTY(bool fullscreen READ fullscreen NOTIFY changed)
    Q_PROPERTY(bool toolbarVisible READ toolbarVisible NOTIFY changed)
    Q_PROPERTY(bool inputEnabled READ inputEnabled NOTIFY changed)
    Q_PROPERTY(bool videoVisible READ videoVisible NOTIFY changed)
    Q_PROPERTY(bool showsVideoView READ showsVideoView NOTIFY changed)
    Q_PROPERTY(bool coverShown READ coverShown NOTIFY changed)
    Q_PROPERTY(bool waitingShown READ waitingShown NOTIFY changed)
    Q_PROPERTY(QString waitingText READ waitingText NOTIFY changed)
    Q_PROPERTY(QSize videoSize READ videoSize NOTIFY changed)
    Q_PROPERTY(QString peerLabel READ peerLabel NOTIFY changed)
    Q_PROPERTY(QString chipLabel READ chipLabel NOTIFY changed)
    Q_PROPERTY(bool chipSuccess READ chipSuccess NOTIFY changed)
    Q_PROPERTY(int qualityIndex READ qualityIndex NOTIFY changed)
    Q_PROPERTY(bool qualityEnabled READ qualityEnabled NOTIFY changed)
    Q_PROPERTY(bool qualityPending READ qualityPending NOTIFY changed)
    Q_PROPERTY(bool secureAttentionEnabled READ secureAttentionEnabled NOTIFY changed)
    Q_PROPERTY(QString secureAttentionTooltip READ secureAttentionTooltip NOTIFY changed)
    Q_PROPERTY(QString controlLine READ controlLine NOTIFY changed)
    Q_PROPERTY(QString errorLine READ errorLine NOTIFY changed)
    Q_PROPERTY(QStringList statisticsLines READ statisticsLines NOTIFY changed)
    Q_PROPERTY(QString statisticsTooltip READ statisticsTooltip CONSTANT)

public:
    static constexpr int initialisationTimeoutMs = 10000;
    static constexpr int bindingTimeoutMs = 8000;
    static constexpr int watchdogMs = 15000;

    struct Timers {
        std::unique_ptr<OneShotTimer> initialisation;
        std::unique_ptr<OneShotTimer> binding;
        std::unique_ptr<OneShotTimer> watchdog;
        static Timers real();
    };

    // The session and desktop operations the screen calls.
    struct Actions {
        std::function<void(const RemoteInput&)> sendInput;
        std::function<void(VideoQuality)> requestQuality;
        std::function<void()> sendSecureAttention;
        std::function<void()> disconnect;
        // Reports the new full-screen state, or none when the change failed.
        std::function<void(std::function<void(std::optional<bool>)>)> toggleFullscreen;
        std::function<void()> leaveFullscreen;
    };

    ViewerScreen(ScreenLeaseFactory leases, Timers timers, Actions actions, QObject* parent = nullptr);
    ~ViewerScreen() override;

    // Creates the first lease and starts its initialisation. Push the current session,
    // transport and statistics first.
    void open();
    void close();
    bool isClosed() const { return m_closed; }

    void setSessionState(const SessionState& state);
    void setTransport(WebRtcStatus status, std::shared_ptr<rtc::MediaStream> remoteStream);
    void setStats(const StreamStats& stats);
    // The desktop service reported a full-screen change made elsewhere.
    void setFullscreenReported(bool fullscreen);

    QObject* renderer() const;
    bool rendererReady() const { return m_rendererReady; }
    bool hasRemoteStream() const { return m_remoteStream != nullptr; }
    bool firstFrame() const { return m_firstFrame; }
    const std::optional<QString>& videoError() const { return m_videoError; }
    QString videoErrorText() const { return m_videoError.value_or(QString()); }
    bool retrying() const { return m_retrying; }
    bool statsShown() const { return m_statsShown; }
    bool fullscreen() const { return m_fullscreen; }
    bool toolbarVisible() const { return m_toolbarVisible; }
    bool watchdogInPlace() const { return m_watchdogInPlace; }
    const std::shared_ptr<rtc::MediaStream>& boundStream() const { return m_boundStream; }
    // The internal reason of the last binding failure, for the log and tests.
    const QString& bindingError() const { return m_bindingError; }
    const std::shared_ptr<ScreenLease>& lease() const { return m_lease; }

    bool inputEnabled() const;
    bool videoVisible() const { return m_firstFrame && !m_videoError; }
    // The renderer's view stands in the video area (ready, with a remote stream).
    bool showsVideoView() const { return m_rendererReady && m_remoteStream; }
    // A stage-coloured cover with the waiting view hides the video view.
    bool coverShown() const { return m_videoError && showsVideoView(); }
    bool waitingShown() const { return !showsVideoView() || !m_firstFrame || m_videoError; }
    QString waitingText() const;
    QSize videoSize() const;
    QString peerLabel() const;
    QString chipLabel() const;
    bool chipSuccess() const;
    int qualityIndex() const { return int(m_session.quality); }
    bool qualityEnabled() const;
    bool qualityPending() const { return m_session.qualityPending; }
    bool secureAttentionEnabled() const;
    QString secureAttentionTooltip() const;
    QString controlLine() const;
    QString errorLine() const { return m_session.isError ? m_session.message : QString(); }
    QStringList statisticsLines() const;
    QString statisticsTooltip() const;

    Q_INVOKABLE void retryScreen();
    Q_INVOKABLE void toggleStats();
    Q_INVOKABLE void setToolbarVisible(bool visible);
    Q_INVOKABLE void toggleFullscreen();
    // Esc: brings the toolbar back and leaves full screen.
    Q_INVOKABLE void escapePressed();
    Q_INVOKABLE void chooseQuality(int index);
    Q_INVOKABLE void sendSecureAttention();
    Q_INVOKABLE void disconnect();
    // Sends what the input surface produces through the session.
    Q_INVOKABLE void attachInputSurface(QObject* surface);
    void sendInput(const RemoteInput& input);

Q_SIGNALS:
    void changed();
    // A notice for the window's single transient notice (a failed full-screen change), once per
    // occurrence.
    void notice(const QString& text);

private:
    void startLease();
    void runInitialisation(quint64 generation);
    void initialisationSettled(quint64 generation, bool ok);
    void handleMediaChange();
    void startBinding(std::shared_ptr<rtc::MediaStream> stream);
    void bindingSettled(quint64 serial, bool ok, const QString& reason);
    void startWatchdog();
    void cancelWatchdog();
    void watchdogFired();
    void onFirstFrame(quint64 generation);

    ScreenLeaseFactory m_leases;
    Timers m_timers;
    Actions m_actions;

    std::shared_ptr<ScreenLease> m_lease;
    quint64 m_generation = 0;
    std::optional<quint64> m_initialising; // the generation whose initialisation is awaited
    bool m_rendererReady = false;
    std::shared_ptr<rtc::MediaStream> m_boundStream;
    quint64 m_bindSerial = 0;
    bool m_binding = false;
    QString m_bindingError;
    bool m_firstFrame = false;
    std::optional<QString> m_videoError;
    bool m_watchdogInPlace = false;
    quint64 m_watchdogGeneration = 0;
    bool m_retrying = false;
    bool m_statsShown = false;
    bool m_fullscreen = false;
    bool m_toolbarVisible = true;
    bool m_opened = false;
    bool m_closed = false;

    SessionState m_session;
    WebRtcStatus m_transportStatus = WebRtcStatus::idle;
    std::shared_ptr<rtc::MediaStream> m_remoteStream;
    StreamStats m_stats;
    AliveGuard m_alive;
};

} // namespace corvana
