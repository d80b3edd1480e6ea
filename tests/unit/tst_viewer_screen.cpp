// The viewer screen's rules and its renderer/stream/watchdog state machine, driven with a
// scripted renderer lease, a scripted transport and timers moved by hand.
#include "features/viewer/screen_lease.h"
#include "features/viewer/viewer_screen.h"
#include "features/viewer/viewer_screen_rules.h"
#include "l10n/sentences.h"
#include "platform/rtc/media_stream.h"

#include <QSignalSpy>
#include <QTest>

using namespace corvana;

// QTest::addColumn and QFETCH pass values through Qt's meta-type system, so these types are
// declared to it before their first use. The macro has to stand at global scope, hence its place
// outside the anonymous namespace.
Q_DECLARE_METATYPE(corvana::StreamStats)
Q_DECLARE_METATYPE(corvana::SessionPhase)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// A timer that never runs out by itself: start() only notes the interval, and time passes when a
// test calls elapse(). Timeouts can thus be tested without waiting.
class ManualTimer final : public OneShotTimer {
public:
    void start(int milliseconds) override {
        m_active = true;
        m_interval = milliseconds;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    int interval() const { return m_interval; }
    // The time limit runs out.
    void elapse() {
        // A failed QVERIFY returns from this method only; the calling test carries on with the
        // failure recorded.
        QVERIFY(m_active);
        // Cleared before the callback runs, so a callback that starts the timer again is not
        // undone, and one that asks isActive() sees an expired timer.
        m_active = false;
        fire();
    }

private:
    bool m_active = false;
    int m_interval = 0;
};

// Keeps the callbacks it is given instead of answering them. A test decides when initialisation,
// binding and the first frame happen and in what order, including answers that come too late.
class ScriptedLease final : public ScreenLease {
public:
    struct Binding {
        std::shared_ptr<rtc::MediaStream> stream;
        QString trackId;
        Done done;
    };

    // The method is const but hands out a mutable object, hence the cast. The tests only compare
    // the address, to tell whose view the screen is showing.
    QObject* view() const override { return const_cast<QObject*>(&m_view); }
    QSize videoSize() const override { return size; }
    void whenInitialized(Done done) override { m_initWaiters.push_back(std::move(done)); }
    void bind(std::shared_ptr<rtc::MediaStream> stream, const QString& trackId, Done done) override {
        bindings.push_back({std::move(stream), trackId, std::move(done)});
    }
    void addFirstFrameHook(std::function<void()> hook) override { m_firstFrameHooks.push_back(std::move(hook)); }
    void addVideoSizeHook(std::function<void()> hook) override { m_sizeHooks.push_back(std::move(hook)); }
    // Counts but releases nothing, so a disposed lease can still send late events.
    void dispose() override { ++disposals; }

    void finishInitialisation(bool ok) {
        // The list is moved out first, so a callback that registers another waiter does not change
        // the vector being walked. A waiter is answered once; a second call no longer finds it.
        auto waiters = std::move(m_initWaiters);
        m_initWaiters.clear();
        for (auto& done : waiters) done(ok);
    }
    void finishBinding(bool ok) {
        QVERIFY(!bindings.empty());
        // Answers the newest request only and leaves it in the list. To answer an older one late,
        // a test calls the done stored in its own entry.
        bindings.back().done(ok);
    }
    void drawFirstFrame(QSize frame = QSize(1280, 720)) {
        // Set before the hooks run, so a hook that asks for videoSize() gets the new frame's size.
        // The hooks are kept, and a further call runs them again.
        size = frame;
        for (auto& hook : m_sizeHooks) hook();
        for (auto& hook : m_firstFrameHooks) hook();
    }

    QSize size;
    std::vector<Binding> bindings;
    int disposals = 0;

private:
    QObject m_view;
    std::vector<Done> m_initWaiters;
    std::vector<std::function<void()>> m_firstFrameHooks;
    std::vector<std::function<void()>> m_sizeHooks;
};

// Each call makes a new object, and the tests count on it: a second videoStream() is a new stream
// to the screen, while passing the same pointer again is not.
std::shared_ptr<rtc::MediaStream> videoStream() {
    return std::make_shared<rtc::MediaStream>(
        std::vector<std::shared_ptr<rtc::MediaTrack>>{std::make_shared<rtc::MediaTrack>("video", nullptr)});
}

std::shared_ptr<rtc::MediaStream> audioOnlyStream() {
    return std::make_shared<rtc::MediaStream>(
        std::vector<std::shared_ptr<rtc::MediaTrack>>{std::make_shared<rtc::MediaTrack>("audio", nullptr)});
}

SessionState viewerState(SessionPhase phase, bool controlAllowed = false) {
    SessionState state;
    state.phase = phase;
    state.role = SessionRole::viewer;
    state.peerId = QStringLiteral("123456789");
    state.controlAllowed = controlAllowed;
    return state;
}

// One screen with everything it talks to, scripted.
struct Rig {
    // Holds replaced leases too, which keeps references to them valid after a retry and lets a
    // test make them answer late.
    std::vector<std::shared_ptr<ScriptedLease>> leases;
    // The screen owns the three timers; these are borrowed pointers that dangle once screen is
    // reset.
    ManualTimer* initialisation = nullptr;
    ManualTimer* binding = nullptr;
    ManualTimer* watchdog = nullptr;
    std::vector<VideoQuality> qualities;
    int secureAttentions = 0;
    int disconnects = 0;
    int leaves = 0;
    std::vector<std::function<void(std::optional<bool>)>> toggles;
    // Declared last so that it is destroyed first. Its closing can call an action that changes the
    // counters above, and they must still exist then.
    std::unique_ptr<ViewerScreen> screen;

    Rig() {
        ViewerScreen::Timers timers;
        auto make = [](ManualTimer*& raw) {
            auto timer = std::make_unique<ManualTimer>();
            // Taken before ownership moves into the screen, because afterwards the Rig has no
            // other way to reach the timer.
            raw = timer.get();
            return timer;
        };
        timers.initialisation = make(initialisation);
        timers.binding = make(binding);
        timers.watchdog = make(watchdog);
        ViewerScreen::Actions actions;
        // The actions and the factory capture this, so a Rig must stay where it was built and not
        // be moved.
        actions.requestQuality = [this](VideoQuality q) { qualities.push_back(q); };
        actions.sendSecureAttention = [this] { ++secureAttentions; };
        actions.disconnect = [this] { ++disconnects; };
        // The request is parked, not answered. A test later reports true for fullscreen, false for
        // windowed or nullopt for a failed switch.
        actions.toggleFullscreen = [this](std::function<void(std::optional<bool>)> report) {
            toggles.push_back(std::move(report));
        };
        actions.leaveFullscreen = [this] { ++leaves; };
        // Runs for the first lease and again for a retry, so the size of leases tells how many the
        // screen has asked for.
        auto factory = [this] {
            auto lease = std::make_shared<ScriptedLease>();
            leases.push_back(lease);
            return lease;
        };
        screen = std::make_unique<ViewerScreen>(factory, std::move(timers), std::move(actions));
        // In this phase the quality and secure attention actions are still disabled. Tests that
        // need them move the session on to connected.
        screen->setSessionState(viewerState(SessionPhase::negotiating));
        screen->open();
    }
    // After a retry this is the new lease, so a test that still wants the old one takes its
    // reference beforehand.
    ScriptedLease& lease() { return *leases.back(); }
    // Opened, initialised, connected, bound and showing a frame.
    void streamToFirstFrame(const std::shared_ptr<rtc::MediaStream>& stream) {
        lease().finishInitialisation(true);
        screen->setTransport(WebRtcStatus::connected, stream);
        lease().finishBinding(true);
        lease().drawFirstFrame();
    }
};

} // namespace

// The tests under rules call the viewer functions directly with table rows. The later ones build
// their own Rig, so timers, leases and counters start fresh in each.
class TestViewerScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- rules ----------------------------------------------------------------------------

    void statisticsLines_data() {
        QTest::addColumn<StreamStats>("stats");
        QTest::addColumn<QSize>("rendererSize"); // invalid: renderer not ready
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("nothing measured, renderer not ready")
            << StreamStats() << QSize()
            << QStringList{"Latency (RTT): — ms", "FPS: —", "Resolution: —", "Bitrate: —", "Route: —"};
        // Latency is rounded, 23.6 to 24, and the frame rate keeps one decimal, 29.94 to 29.9. The
        // size in the statistics wins over the renderer's 640 × 360.
        QTest::newRow("everything measured, direct")
            << StreamStats(23.6, 29.94, 1.0, 1920, 1080, 300, false) << QSize(640, 360)
            << QStringList{"Latency (RTT): 24 ms", "FPS: 29.9", "Resolution: 1920 × 1080", "Bitrate: —",
                           "Route: Direct"};
        // A measured 0.4 ms shows as 0, not as a dash, because the dash means no value. Without a
        // size in the statistics the renderer's is used.
        QTest::newRow("relayed, size from the renderer")
            << StreamStats(0.4, 60.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true) << QSize(800, 600)
            << QStringList{"Latency (RTT): 0 ms", "FPS: 60.0", "Resolution: 800 × 600", "Bitrate: —",
                           "Route: TURN relay"};
        QTest::newRow("renderer ready without a frame yet")
            << StreamStats() << QSize(0, 0)
            << QStringList{"Latency (RTT): — ms", "FPS: —", "Resolution: —", "Bitrate: —", "Route: —"};
        // A height of zero is present, not missing, so the renderer's 1280 × 720 does not step in
        // and the line shows a dash.
        QTest::newRow("zero height from the statistics")
            << StreamStats(std::nullopt, std::nullopt, std::nullopt, 1280, 0, std::nullopt, std::nullopt)
            << QSize(1280, 720)
            << QStringList{"Latency (RTT): — ms", "FPS: —", "Resolution: —", "Bitrate: —", "Route: —"};
    }
    void statisticsLines() {
        QFETCH(StreamStats, stats);
        QFETCH(QSize, rendererSize);
        QFETCH(QStringList, lines);
        // A default QSize is -1 × -1 and fails isValid(), whereas 0 × 0 passes and reaches the
        // function as a ready renderer's size.
        const std::optional<QSize> size = rendererSize.isValid() ? std::optional(rendererSize) : std::nullopt;
        QCOMPARE(viewer::statisticsLines(stats, size), lines);
    }

    void statusChip_data() {
        QTest::addColumn<SessionPhase>("phase");
        QTest::addColumn<std::optional<bool>>("relayed");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("success");
        QTest::newRow("connected direct") << SessionPhase::connected << std::optional(false) << "Connected · Direct"
                                          << true;
        QTest::newRow("connected relayed") << SessionPhase::connected << std::optional(true)
                                           << "Connected · Relayed" << true;
        // An unknown route changes only the wording; the connection still counts as a success.
        QTest::newRow("connected, no route") << SessionPhase::connected << std::optional<bool>()
                                             << "Connected · Route unavailable" << true;
        // The route is given as direct, yet the label ignores it: outside connected, only the
        // phase is named.
        QTest::newRow("negotiating") << SessionPhase::negotiating << std::optional(false)
                                     << S::phaseLabel("negotiating") << false;
        QTest::newRow("disconnecting") << SessionPhase::disconnecting << std::optional<bool>()
                                       << S::phaseLabel("disconnecting") << false;
    }
    void statusChip() {
        QFETCH(SessionPhase, phase);
        QFETCH(std::optional<bool>, relayed);
        QFETCH(QString, label);
        QFETCH(bool, success);
        // The extra parentheses keep the preprocessor from splitting the braces at their comma
        // into another macro argument.
        QCOMPARE(viewer::statusChip(phase, relayed), (viewer::StatusChip{label, success}));
        // Some rows take their label from S::phaseLabel. If that were empty, both sides could
        // match while the chip shows nothing.
        QVERIFY(!label.isEmpty());
    }

    void controlLine_data() {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("videoVisible");
        QTest::addColumn<QString>("line");
        QTest::newRow("allowed, no picture yet")
            << true << false << "Host allowed control. Input is paused until the screen is visible.";
        QTest::newRow("allowed, picture shown")
            << true << true
            << "Control enabled • Click the screen to use mouse and keyboard. F11: fullscreen. Click the toolbar "
               "to release keys.";
        // A missing permission outranks a visible picture, so the input hint does not appear.
        QTest::newRow("view only") << false << true << "View only: the host has not enabled control.";
    }
    void controlLine() {
        QFETCH(bool, allowed);
        QFETCH(bool, videoVisible);
        QFETCH(QString, line);
        QCOMPARE(viewer::controlLine(viewerState(SessionPhase::connected, allowed), videoVisible), line);
    }

    void enabling_data() {
        QTest::addColumn<SessionPhase>("phase");
        QTest::addColumn<bool>("controlAllowed");
        QTest::addColumn<bool>("secureAttention");
        QTest::addColumn<bool>("qualityPending");
        QTest::addColumn<bool>("qualityEnabled");
        QTest::addColumn<bool>("cadEnabled");
        QTest::addColumn<QString>("cadTooltip");
        const QString supported = "Send Ctrl+Alt+Del to the host";
        const QString unsupported =
            "Unavailable on this host. Windows secure attention requires an installed trusted service.";
        QTest::newRow("connected, control, supported")
            << SessionPhase::connected << true << true << false << true << true << supported;
        // Choosing a quality needs no permission to control, while Ctrl+Alt+Del does. The tooltip
        // follows only what the host supports, so it does not change when the button is disabled
        // for another reason.
        QTest::newRow("supported, control not allowed")
            << SessionPhase::connected << false << true << false << true << false << supported;
        QTest::newRow("control, host without support")
            << SessionPhase::connected << true << false << false << true << false << unsupported;
        // A pending change blocks a further quality choice but leaves Ctrl+Alt+Del available.
        QTest::newRow("quality change pending")
            << SessionPhase::connected << true << true << true << false << true << supported;
        // Permission and support are both present, so it is the phase alone that disables the two
        // actions.
        QTest::newRow("negotiating") << SessionPhase::negotiating << true << true << false << false << false
                                     << supported;
        QTest::newRow("disconnecting") << SessionPhase::disconnecting << true << true << false << false << false
                                       << supported;
    }
    void enabling() {
        QFETCH(SessionPhase, phase);
        QFETCH(bool, controlAllowed);
        QFETCH(bool, secureAttention);
        QFETCH(bool, qualityPending);
        QFETCH(bool, qualityEnabled);
        QFETCH(bool, cadEnabled);
        QFETCH(QString, cadTooltip);
        SessionState state = viewerState(phase, controlAllowed);
        state.secureAttentionSupported = secureAttention;
        state.qualityPending = qualityPending;
        QCOMPARE(viewer::qualityEnabled(state), qualityEnabled);
        QCOMPARE(viewer::secureAttentionEnabled(state), cadEnabled);
        QCOMPARE(viewer::secureAttentionTooltip(state), cadTooltip);
    }

    void waitingText_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<SessionPhase>("phase");
        QTest::addColumn<QString>("text");
        QTest::newRow("waiting") << QString() << SessionPhase::connected << "Waiting for the host’s screen…";
        QTest::newRow("disconnecting") << QString() << SessionPhase::disconnecting << "Disconnecting…";
        QTest::newRow("error wins") << viewer::noFrameText << SessionPhase::disconnecting << viewer::noFrameText;
    }
    void waitingText() {
        QFETCH(QString, error);
        QFETCH(SessionPhase, phase);
        QFETCH(QString, text);
        // The column is a plain string, so an empty one stands for no error.
        const std::optional<QString> videoError = error.isEmpty() ? std::nullopt : std::optional(error);
        QCOMPARE(viewer::waitingText(videoError, phase), text);
    }

    // ---- the screen's derived values ------------------------------------------------------

    void controlWaitsForThePicture() {
        Rig rig;
        rig.screen->setSessionState(viewerState(SessionPhase::connected, true));
        rig.lease().finishInitialisation(true);
        rig.screen->setTransport(WebRtcStatus::connected, videoStream());
        rig.lease().finishBinding(true);
        // Control is allowed and the stream is bound, but input stays off until a frame is drawn.
        // Otherwise the user would be clicking on a screen that cannot be seen yet.
        QVERIFY(!rig.screen->inputEnabled());
        QCOMPARE(rig.screen->controlLine(), viewer::controlLine(viewerState(SessionPhase::connected, true), false));
        QVERIFY(rig.screen->waitingShown());
        rig.lease().drawFirstFrame(QSize(1024, 768));
        QVERIFY(rig.screen->inputEnabled());
        QVERIFY(rig.screen->videoVisible());
        QVERIFY(!rig.screen->waitingShown());
        QCOMPARE(rig.screen->videoSize(), QSize(1024, 768));
        // Index 2 is the resolution line. The screen was given no statistics, so the size comes
        // from the renderer.
        QCOMPARE(rig.screen->statisticsLines().at(2), "Resolution: 1024 × 768");
        QCOMPARE(rig.screen->peerLabel(), "123 456 789");
    }

    void qualityAndSecureAttentionCallTheSessionOnlyWhenEnabled() {
        Rig rig;
        // The screen itself holds these calls back while negotiating, whether or not a caller
        // checked first.
        rig.screen->chooseQuality(0);
        rig.screen->sendSecureAttention();
        QVERIFY(rig.qualities.empty());
        QCOMPARE(rig.secureAttentions, 0);
        SessionState state = viewerState(SessionPhase::connected, true);
        state.secureAttentionSupported = true;
        rig.screen->setSessionState(state);
        rig.screen->chooseQuality(0);
        rig.screen->sendSecureAttention();
        // One entry, not two: the choice made too early was dropped, not queued. Index 0 stands
        // for low.
        QCOMPARE(rig.qualities, std::vector<VideoQuality>{VideoQuality::low});
        QCOMPARE(rig.secureAttentions, 1);
        rig.screen->disconnect();
        QCOMPARE(rig.disconnects, 1);
    }

    // ---- the state machine ----------------------------------------------------------------

    void streamBeforeRendererIsBoundAfterInitialisation() {
        Rig rig;
        const auto stream = videoStream();
        rig.screen->setTransport(WebRtcStatus::connected, stream);
        // The stream came before the renderer was ready, so the screen remembers it and asks for
        // no binding yet.
        QVERIFY(rig.lease().bindings.empty());
        QCOMPARE(rig.initialisation->interval(), ViewerScreen::initialisationTimeoutMs);
        rig.lease().finishInitialisation(true);
        QVERIFY(rig.screen->rendererReady());
        QCOMPARE(rig.lease().bindings.size(), size_t(1));
        QCOMPARE(rig.lease().bindings[0].stream, stream);
        QCOMPARE(rig.lease().bindings[0].trackId, stream->tracks()[0]->id());
        QCOMPARE(rig.binding->interval(), ViewerScreen::bindingTimeoutMs);
        // The watchdog starts with the binding request, not with its success, so its limit covers
        // the binding time as well.
        QVERIFY(rig.watchdog->isActive());
        QCOMPARE(rig.watchdog->interval(), ViewerScreen::watchdogMs);
    }

    void failures_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("error");
        QTest::newRow("initialisation fails") << "init-fails" << viewer::initialisationFailedText;
        QTest::newRow("initialisation times out") << "init-times-out" << viewer::initialisationFailedText;
        QTest::newRow("stream without video track") << "no-video-track" << viewer::bindingFailedText;
        QTest::newRow("binding fails") << "bind-fails" << viewer::bindingFailedText;
        QTest::newRow("binding times out") << "bind-times-out" << viewer::bindingFailedText;
        QTest::newRow("no frame within the watchdog") << "watchdog" << viewer::noFrameText;
    }
    void failures() {
        QFETCH(QString, how);
        QFETCH(QString, error);
        Rig rig;
        rig.screen->setSessionState(viewerState(SessionPhase::connected, true));
        // The stream is there before the renderer is ready (a later new stream would clear the error).
        rig.screen->setTransport(WebRtcStatus::connected, how == "no-video-track" ? audioOnlyStream() : videoStream());
        // The binding and watchdog cases need a ready renderer, since no binding is requested
        // before that. The two initialisation cases end here with their error.
        if (how == "init-fails") rig.lease().finishInitialisation(false);
        else if (how == "init-times-out") rig.initialisation->elapse();
        else rig.lease().finishInitialisation(true);
        if (how == "bind-fails") rig.lease().finishBinding(false);
        if (how == "bind-times-out") rig.binding->elapse();
        if (how == "watchdog") {
            // The binding succeeds first, so the missing frame is the only thing wrong when the
            // watchdog runs out.
            rig.lease().finishBinding(true);
            rig.watchdog->elapse();
        }
        QCOMPARE(rig.screen->videoError(), std::optional(error));
        QCOMPARE(rig.screen->waitingText(), error);
        QVERIFY(rig.screen->waitingShown());
        QVERIFY(!rig.screen->inputEnabled());
        QCOMPARE(rig.screen->controlLine(),
                 "Host allowed control. Input is paused until the screen is visible.");
        // The screen shows the general binding text, while bindingError() keeps the exact cause.
        if (how == "no-video-track") QCOMPARE(rig.screen->bindingError(), viewer::noVideoTrackText);
        // A failed binding also removes the watchdog, which could otherwise run out later and
        // replace this error with the one about missing frames.
        if (how.startsWith("bind") || how == "no-video-track") QVERIFY(!rig.screen->watchdogInPlace());
    }

    void lateInitialisationAfterTimeoutIsIgnored() {
        Rig rig;
        rig.initialisation->elapse();
        QCOMPARE(rig.screen->videoError(), std::optional(viewer::initialisationFailedText));
        rig.lease().finishInitialisation(true); // arrives after its time ran out
        QCOMPARE(rig.screen->videoError(), std::optional(viewer::initialisationFailedText));
    }

    void watchdogFiresOncePerEpisode() {
        Rig rig;
        const auto first = videoStream();
        rig.lease().finishInitialisation(true);
        rig.screen->setTransport(WebRtcStatus::connected, first);
        rig.lease().finishBinding(true);
        rig.watchdog->elapse();
        // In place is not the same as running. The mark stays after the timer has fired, which is
        // how the screen knows not to start it again for the same episode.
        QVERIFY(rig.screen->watchdogInPlace());
        // Another change notification does not start a second watchdog.
        rig.screen->setTransport(WebRtcStatus::connected, first);
        QVERIFY(!rig.watchdog->isActive());
        // A frame clears the error and the watchdog.
        rig.lease().drawFirstFrame();
        QVERIFY(!rig.screen->videoError());
        QVERIFY(!rig.screen->watchdogInPlace());
        QVERIFY(rig.screen->videoVisible());
    }

    void renegotiatedStreamKeepsThePendingWatchdog() {
        Rig rig;
        rig.lease().finishInitialisation(true);
        rig.screen->setTransport(WebRtcStatus::connected, videoStream());
        rig.lease().finishBinding(false);
        QCOMPARE(rig.screen->videoError(), std::optional(viewer::bindingFailedText));
        // A new stream clears the error, resets the frame and is bound; a watchdog starts.
        const auto second = videoStream();
        rig.screen->setTransport(WebRtcStatus::connected, second);
        QVERIFY(!rig.screen->videoError());
        QCOMPARE(rig.lease().bindings.back().stream, second);
        QVERIFY(rig.watchdog->isActive());
        // A third stream while that watchdog is pending keeps it (and its first deadline).
        rig.lease().finishBinding(true);
        rig.watchdog->stop(); // marks the deadline: a restart would make it active again
        rig.screen->setTransport(WebRtcStatus::connected, videoStream());
        // If each new stream restarted the timer, repeated renegotiation could put off the error
        // forever. Not active but still in place shows that the first deadline was kept.
        QVERIFY(!rig.watchdog->isActive());
        QVERIFY(rig.screen->watchdogInPlace());
    }

    void transportLeavingConnectedCancelsTheWatchdog() {
        Rig rig;
        const auto stream = videoStream();
        rig.lease().finishInitialisation(true);
        rig.screen->setTransport(WebRtcStatus::connected, stream);
        QVERIFY(rig.watchdog->isActive());
        // Only the status changes; the stream is the same. Without a connection no frame can be
        // expected, so the watchdog goes without leaving an error.
        rig.screen->setTransport(WebRtcStatus::connecting, stream);
        QVERIFY(!rig.watchdog->isActive());
        QVERIFY(!rig.screen->watchdogInPlace());
        QVERIFY(!rig.screen->videoError());
    }

    void lateBindingOfAnOlderStreamIsIgnored() {
        Rig rig;
        rig.lease().finishInitialisation(true);
        rig.screen->setTransport(WebRtcStatus::connected, videoStream());
        // Copied, not referenced, because the next stream adds to bindings and may move its
        // elements.
        auto olderDone = rig.lease().bindings.back().done;
        rig.screen->setTransport(WebRtcStatus::connected, videoStream());
        // This failure belongs to a replaced stream. If it counted, it would put an error over the
        // newer one, whose binding is still open.
        olderDone(false);
        QVERIFY(!rig.screen->videoError());
    }

    void retryReplacesTheLeaseOnceAtATime() {
        Rig rig;
        const auto stream = videoStream();
        rig.lease().finishInitialisation(true);
        rig.screen->setTransport(WebRtcStatus::connected, stream);
        rig.lease().finishBinding(false);
        QVERIFY(rig.screen->videoError());
        ScriptedLease& old = rig.lease();

        rig.screen->retryScreen();
        rig.screen->retryScreen(); // a second press while retrying
        // The first lease plus one replacement: the second press asked for no further lease.
        QCOMPARE(rig.leases.size(), size_t(2));
        QCOMPARE(old.disposals, 1);
        QVERIFY(rig.screen->retrying());
        QVERIFY(!rig.screen->rendererReady());
        QVERIFY(!rig.screen->videoError());
        // The old binding has to be forgotten, because the same stream must be bound again to the
        // new lease.
        QVERIFY(!rig.screen->boundStream());
        QVERIFY(!rig.screen->renderer());

        // The old lease's late events change nothing.
        old.drawFirstFrame();
        QVERIFY(!rig.screen->firstFrame());

        rig.lease().finishInitialisation(true);
        QVERIFY(!rig.screen->retrying());
        // The transport sent nothing after the retry. The screen kept the stream and binds it by
        // itself once the new renderer is ready.
        QCOMPARE(rig.lease().bindings.size(), size_t(1));
        QCOMPARE(rig.lease().bindings[0].stream, stream);
        QCOMPARE(rig.screen->renderer(), rig.lease().view());
        rig.lease().finishBinding(true);
        rig.lease().drawFirstFrame();
        QVERIFY(rig.screen->videoVisible());
    }

    void lateInitialisationOfAReplacedLeaseIsIgnored() {
        Rig rig;
        ScriptedLease& first = rig.lease();
        // The timeout leaves the first lease's waiter unanswered, so it can still settle after the
        // retry.
        rig.initialisation->elapse();
        rig.screen->retryScreen();
        first.finishInitialisation(false); // the replaced lease settles late
        // If the old answer counted, it would end the retry with an error while the new lease is
        // still starting.
        QVERIFY(rig.screen->retrying());
        QVERIFY(!rig.screen->rendererReady());
        QVERIFY(!rig.screen->videoError());
        rig.lease().finishInitialisation(true);
        QVERIFY(rig.screen->rendererReady());
        QVERIFY(!rig.screen->videoError());
    }

    void oldWatchdogDoesNotFireAfterRetry() {
        Rig rig;
        rig.lease().finishInitialisation(true);
        rig.screen->setTransport(WebRtcStatus::connected, videoStream());
        rig.lease().finishBinding(true);
        rig.screen->retryScreen();
        // The same timer object serves the screen across retries, so the old deadline must be
        // stopped. Otherwise it could report a missing frame against a lease that has barely
        // started.
        QVERIFY(!rig.watchdog->isActive());
        QVERIFY(!rig.screen->videoError());
    }

    void closingLeavesFullscreenAndDisposesTheLease() {
        Rig rig;
        rig.lease().finishInitialisation(true);
        rig.screen->toggleFullscreen();
        QCOMPARE(rig.toggles.size(), size_t(1));
        rig.toggles[0](true);
        QVERIFY(rig.screen->fullscreen());
        rig.screen->close();
        QCOMPARE(rig.leaves, 1);
        QCOMPARE(rig.lease().disposals, 1);
        // Nothing after closing changes the screen.
        rig.screen->setTransport(WebRtcStatus::connected, videoStream());
        QVERIFY(rig.lease().bindings.empty());
        QVERIFY(!rig.watchdog->isActive());
        // Destruction after close() must not leave fullscreen a second time. The watchdog is
        // checked before this line because the timers go with the screen.
        rig.screen.reset();
        QCOMPARE(rig.leaves, 1);
    }

    void closingOutsideFullscreenDoesNotTouchTheWindow() {
        Rig rig;
        // Destroying the screen without close() still disposes the lease, which the test can read
        // because the Rig shares its ownership.
        rig.screen.reset();
        QCOMPARE(rig.leaves, 0);
        QCOMPARE(rig.leases.back()->disposals, 1);
    }

    // Every failure asks for the window's notice again, also with the same text.
    void eachFullscreenFailureAsksForANotice() {
        Rig rig;
        QSignalSpy notices(rig.screen.get(), &ViewerScreen::notice);
        for (int attempt = 0; attempt < 2; ++attempt) {
            rig.screen->toggleFullscreen();
            rig.toggles.back()(std::nullopt);
            QVERIFY(!rig.screen->fullscreen());
        }
        QCOMPARE(notices.size(), 2);
        // The second emission carries the same text as the first, so notices are not held back
        // when the text has not changed.
        QCOMPARE(notices.at(1).at(0).toString(), viewer::fullscreenFailedText);
    }

    void escapeShowsTheToolbarAndLeavesFullscreen() {
        Rig rig;
        rig.screen->setToolbarVisible(false);
        rig.screen->escapePressed();
        QVERIFY(rig.screen->toolbarVisible());
        QVERIFY(rig.toggles.empty()); // not fullscreen: nothing to leave
        rig.screen->toggleFullscreen();
        rig.toggles[0](true);
        // In fullscreen, Escape goes through the toggle request and waits for its report. It does
        // not use leaveFullscreen, the action that closing uses.
        rig.screen->escapePressed();
        QCOMPARE(rig.toggles.size(), size_t(2));
        rig.toggles[1](false);
        QVERIFY(!rig.screen->fullscreen());
    }
};

// A QCoreApplication is enough here, because the scripted lease's view is a plain QObject and no
// window is opened.
QTEST_GUILESS_MAIN(TestViewerScreen)
#include "tst_viewer_screen.moc"
