/*
 * Takes the viewer screen's video through renderer initialisation, stream binding and the first
 * frame, and announces state changes through changed(). open() acquires a lease; once its
 * initialisation settles, handleMediaChange() binds the latest remote stream and, when connected,
 * starts a watchdog that reports a missing picture. Transport updates that arrive earlier are
 * stored and picked up then. Late callbacks are filtered by an alive token, the lease generation
 * and the binding serial, so a retry can replace the lease while old work is still pending.
 */
#include "viewer_screen.h"

#include "models/device_id.h"
#include "platform/logging/log_categories.h"
#include "platform/rtc/media_stream.h"
#include "remote_input_surface.h"
#include "viewer_screen_rules.h"

#include <QPointer>

namespace corvana {

namespace {
const rtc::MediaTrack* firstVideoTrack(const rtc::MediaStream& stream) {
    for (const auto& track : stream.tracks())
        if (track && track->kind() == u"video") return track.get();
    return nullptr;
}
} // namespace

ViewerScreen::Timers ViewerScreen::Timers::real() {
    Timers timers;
    timers.initialisation = std::make_unique<QtOneShotTimer>();
    timers.binding = std::make_unique<QtOneShotTimer>();
    timers.watchdog = std::make_unique<QtOneShotTimer>();
    return timers;
}

// All three timers must be set, since they are dereferenced here without a check. Actions may be
// left empty; each is tested before it is called.
ViewerScreen::ViewerScreen(ScreenLeaseFactory leases, Timers timers, Actions actions, QObject* parent)
    : QObject(parent), m_leases(std::move(leases)), m_timers(std::move(timers)), m_actions(std::move(actions)) {
    m_timers.initialisation->setTimeout([this] {
        if (m_initialising) initialisationSettled(*m_initialising, false);
    });
    m_timers.binding->setTimeout([this] { bindingSettled(m_bindSerial, false, QStringLiteral("timed out")); });
    m_timers.watchdog->setTimeout([this] { watchdogFired(); });
}

ViewerScreen::~ViewerScreen() { close(); }

// ---- lifecycle ------------------------------------------------------------------------------

void ViewerScreen::open() {
    if (m_opened || m_closed) return;
    m_opened = true;
    startLease();
    runInitialisation(m_generation);
}

void ViewerScreen::close() {
    if (m_closed) return;
    // Set before the steps below, so a callback or fullscreen report they trigger finds the screen
    // closed and changes nothing.
    m_closed = true;
    cancelWatchdog();
    m_timers.initialisation->stop();
    m_timers.binding->stop();
    m_initialising.reset();
    if (m_fullscreen && m_actions.leaveFullscreen) m_actions.leaveFullscreen();
    if (m_lease) m_lease->dispose();
}

void ViewerScreen::startLease() {
    // Makes callbacks of the previous lease stale. If the first lease ran as generation n, a retry
    // runs as n + 1, and a late frame hook that captured n is dropped.
    ++m_generation;
    m_lease = m_leases();
}

void ViewerScreen::runInitialisation(quint64 generation) {
    auto alive = m_alive.token();
    // The hooks can outlive this screen, so the token is tested before any member is read; the
    // generation then drops events from a lease that a retry has replaced.
    m_lease->addFirstFrameHook([this, alive, generation] {
        if (alive) onFirstFrame(generation);
    });
    m_lease->addVideoSizeHook([this, alive, generation] {
        if (alive && !m_closed && generation == m_generation) Q_EMIT changed();
    });
    m_initialising = generation;
    m_timers.initialisation->start(initialisationTimeoutMs);
    m_lease->whenInitialized([this, alive, generation](bool ok) {
        if (alive) initialisationSettled(generation, ok);
    });
}

// The first outcome empties m_initialising, and an empty value equals no generation, so the second
// outcome returns at the first check.
void ViewerScreen::initialisationSettled(quint64 generation, bool ok) {
    // Whichever comes first, the outcome or the time limit, decides; the other is ignored.
    if (m_initialising != generation) return;
    m_initialising.reset();
    m_timers.initialisation->stop();
    if (m_closed || generation != m_generation) return; // that lease was disposed when it was left
    if (!ok) qCWarning(lcRtc) << "The video renderer did not initialise";
    // Set after a failure too, so the stream is still bound and a frame that arrives all the same
    // can clear the error.
    m_rendererReady = true;
    handleMediaChange();
    // Assigned after handleMediaChange(), because binding a new stream there resets m_videoError
    // and would wipe this text.
    if (!ok) m_videoError = viewer::initialisationFailedText;
    m_retrying = false;
    Q_EMIT changed();
}

// ---- stream, binding, watchdog --------------------------------------------------------------

void ViewerScreen::setSessionState(const SessionState& state) {
    if (state == m_session) return;
    m_session = state;
    Q_EMIT changed();
}

void ViewerScreen::setTransport(WebRtcStatus status, std::shared_ptr<rtc::MediaStream> remoteStream) {
    m_transportStatus = status;
    m_remoteStream = std::move(remoteStream);
    handleMediaChange();
    Q_EMIT changed();
}

void ViewerScreen::setStats(const StreamStats& stats) {
    if (stats == m_stats) return;
    m_stats = stats;
    Q_EMIT changed();
}

void ViewerScreen::handleMediaChange() {
    if (m_closed || !m_rendererReady) return;
    const bool connected = m_transportStatus == WebRtcStatus::connected;
    if (!connected) cancelWatchdog();
    if (m_remoteStream != m_boundStream) {
        // Recorded before the outcome is known, so a failed binding is not repeated on each
        // transport update; it takes another stream or retryScreen() to bind again.
        m_boundStream = m_remoteStream;
        m_firstFrame = false;
        m_videoError.reset();
        startBinding(m_boundStream);
    }
    if (connected && !m_firstFrame && !m_watchdogInPlace && !m_videoError) startWatchdog();
    Q_EMIT changed();
}

void ViewerScreen::startBinding(std::shared_ptr<rtc::MediaStream> stream) {
    const quint64 serial = ++m_bindSerial;
    // Must precede the track check, since bindingSettled() ignores a result while m_binding is
    // false.
    m_binding = true;
    const rtc::MediaTrack* track = stream ? firstVideoTrack(*stream) : nullptr;
    if (stream && !track) {
        bindingSettled(serial, false, viewer::noVideoTrackText);
        return;
    }
    m_timers.binding->start(bindingTimeoutMs);
    auto alive = m_alive.token();
    m_lease->bind(stream, track ? track->id() : QString(), [this, alive, serial](bool ok) {
        if (alive) bindingSettled(serial, ok, QStringLiteral("the renderer refused the stream"));
    });
}

void ViewerScreen::bindingSettled(quint64 serial, bool ok, const QString& reason) {
    // Only the latest binding counts, and only its first outcome (completion or time limit).
    if (serial != m_bindSerial || !m_binding) return;
    m_binding = false;
    m_timers.binding->stop();
    if (ok) return;
    m_bindingError = reason;
    qCWarning(lcRtc).noquote() << "Binding the remote stream failed:" << reason;
    if (m_closed) return;
    // Keeps the watchdog from later replacing the binding error with the no-frame text.
    cancelWatchdog();
    m_videoError = viewer::bindingFailedText;
    Q_EMIT changed();
}

void ViewerScreen::startWatchdog() {
    m_watchdogInPlace = true;
    m_watchdogGeneration = m_generation;
    m_timers.watchdog->start(watchdogMs);
}

void ViewerScreen::cancelWatchdog() {
    m_timers.watchdog->stop();
    // Lets handleMediaChange() start a new watchdog, for example when the connection drops and
    // returns before a first frame.
    m_watchdogInPlace = false;
}

void ViewerScreen::watchdogFired() {
    // A fired watchdog stays in place until it is cancelled, so it fires once per episode.
    if (m_closed || !m_watchdogInPlace || m_watchdogGeneration != m_generation || m_firstFrame) return;
    m_videoError = viewer::noFrameText;
    Q_EMIT changed();
}

void ViewerScreen::onFirstFrame(quint64 generation) {
    if (m_closed || generation != m_generation) return;
    cancelWatchdog();
    m_firstFrame = true;
    // Clears a no-frame or initialisation error as well, so a picture that comes late still
    // replaces the message.
    m_videoError.reset();
    Q_EMIT changed();
}

// ---- user actions ---------------------------------------------------------------------------

void ViewerScreen::retryScreen() {
    if (m_retrying || m_closed || !m_opened) return;
    cancelWatchdog();
    // Stays set until the new initialisation settles, so repeated requests cannot start yet
    // another lease meanwhile.
    m_retrying = true;
    m_rendererReady = false;
    m_firstFrame = false;
    m_videoError.reset();
    // m_remoteStream is kept, so forgetting the bound stream is what makes handleMediaChange()
    // bind it again, this time to the new lease.
    m_boundStream.reset();
    // The serial is unchanged here, so clearing this flag is what drops a late result from the old
    // lease.
    m_binding = false;
    m_timers.binding->stop();
    // renderer() already returns null at this point, so listeners can let go of the old view
    // before it is disposed.
    Q_EMIT changed();
    std::shared_ptr<ScreenLease> old = std::move(m_lease);
    old->dispose();
    startLease();
    runInitialisation(m_generation);
}

void ViewerScreen::toggleStats() {
    m_statsShown = !m_statsShown;
    Q_EMIT changed();
}

void ViewerScreen::setToolbarVisible(bool visible) {
    if (visible == m_toolbarVisible) return;
    m_toolbarVisible = visible;
    Q_EMIT changed();
}

void ViewerScreen::toggleFullscreen() {
    if (m_closed || !m_actions.toggleFullscreen) return;
    auto alive = m_alive.token();
    // An empty result means the switch failed. The state follows the reported outcome, and nothing
    // is emitted if setFullscreenReported() has already delivered the same value.
    m_actions.toggleFullscreen([this, alive](std::optional<bool> next) {
        if (!alive || m_closed) return;
        if (!next) {
            Q_EMIT notice(viewer::fullscreenFailedText);
            return;
        }
        if (m_fullscreen == *next) return;
        m_fullscreen = *next;
        Q_EMIT changed();
    });
}

void ViewerScreen::setFullscreenReported(bool fullscreen) {
    if (m_closed || fullscreen == m_fullscreen) return;
    m_fullscreen = fullscreen;
    Q_EMIT changed();
}

void ViewerScreen::escapePressed() {
    setToolbarVisible(true);
    if (m_fullscreen) toggleFullscreen();
}

void ViewerScreen::chooseQuality(int index) {
    // The index is cast straight to VideoQuality, so the caller's list must follow the enum's
    // order; values beyond high are refused.
    if (index < 0 || index > int(VideoQuality::high) || !qualityEnabled() || !m_actions.requestQuality) return;
    m_actions.requestQuality(VideoQuality(index));
}

void ViewerScreen::sendSecureAttention() {
    if (secureAttentionEnabled() && m_actions.sendSecureAttention) m_actions.sendSecureAttention();
}

void ViewerScreen::disconnect() {
    if (m_actions.disconnect) m_actions.disconnect();
}

void ViewerScreen::sendInput(const RemoteInput& input) {
    if (!m_closed && m_actions.sendInput) m_actions.sendInput(input);
}

void ViewerScreen::attachInputSurface(QObject* object) {
    auto* surface = qobject_cast<RemoteInputSurface*>(object);
    if (!surface) return;
    // The surface may outlive this screen and can still send releases from its own destructor, so
    // the sink must not hold a plain pointer.
    QPointer<ViewerScreen> self(this);
    surface->setInputSink([self](const RemoteInput& input) {
        if (self) self->sendInput(input);
    });
}

// ---- derived values -------------------------------------------------------------------------

QObject* ViewerScreen::renderer() const { return m_lease && m_rendererReady ? m_lease->view() : nullptr; }

// A connected session that does not allow control gives false even with a picture showing, which
// leaves the screen view-only.
bool ViewerScreen::inputEnabled() const {
    return m_session.phase == SessionPhase::connected && m_session.controlAllowed && videoVisible();
}

QString ViewerScreen::waitingText() const { return viewer::waitingText(m_videoError, m_session.phase); }

QSize ViewerScreen::videoSize() const { return m_lease && m_rendererReady ? m_lease->videoSize() : QSize(); }

QString ViewerScreen::peerLabel() const { return DeviceId::format(m_session.peerId.value_or(QString())); }

QString ViewerScreen::chipLabel() const { return viewer::statusChip(m_session.phase, m_stats.relayed()).label; }

bool ViewerScreen::chipSuccess() const { return viewer::statusChip(m_session.phase, m_stats.relayed()).success; }

bool ViewerScreen::qualityEnabled() const { return viewer::qualityEnabled(m_session); }

bool ViewerScreen::secureAttentionEnabled() const { return viewer::secureAttentionEnabled(m_session); }

QString ViewerScreen::secureAttentionTooltip() const { return viewer::secureAttentionTooltip(m_session); }

QString ViewerScreen::controlLine() const { return viewer::controlLine(m_session, videoVisible()); }

QStringList ViewerScreen::statisticsLines() const {
    // Stays empty until the renderer is ready, which keeps that case distinct from a renderer that
    // reports an empty size.
    std::optional<QSize> rendererSize;
    if (m_lease && m_rendererReady) rendererSize = m_lease->videoSize();
    return viewer::statisticsLines(m_stats, rendererSize);
}

QString ViewerScreen::statisticsTooltip() const { return viewer::statsTooltipText; }

} // namespace corvana
