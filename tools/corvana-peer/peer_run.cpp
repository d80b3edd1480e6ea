/*
 * Turns signaling and session changes into JSON events and into the next step of the chosen role.
 * Each change is printed first and acted on afterwards: a viewer asks for its connection once
 * signaling is connected, while a host answers requests as they arrive. Since change signals
 * repeat, one-shot flags keep a step from being taken twice, and m_last holds the latest session
 * state for comparison and for the watchdog. Once connected, a viewer reports figures every second
 * until its stay timer disconnects it, and the return to idle ends the run through finish.
 */
#include "peer_run.h"

#include "capture_stopper.h"
#include "peer_output.h"
#include "peer_stack.h"
#include "models/bounded_json.h"
#include "models/remote_input.h"
#include "models/stream_stats.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "services/media/webrtc_service.h"
#include "services/session/session_password.h"
#include "services/session/session_service.h"
#include "services/signaling/signaling_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace corvana::peer {

namespace {

// Counted from start(), so it covers signaling, the request and the wait for the host's answer.
// Only a viewer is held to it.
constexpr int kConnectLimitMs = 60000;

// Written to a fresh, unguessable file beside the target (created 0600 with O_EXCL, so nobody
// can plant a link or read it meanwhile) and renamed into place, so a reader never sees half a
// password.
bool writePrivateFile(const QString& path, const QByteArray& content) {
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    // The temporary file has to share the target's folder, because rename cannot move a file
    // across file systems.
    QByteArray pattern = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".corvana-peer-XXXXXX")));
    // mkostemp writes the chosen name back into the pattern, which is why rename and unlink below
    // can use it as the path.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    // A short write counts as failure, since the result is compared with the whole size.
    ok = ok && ::write(fd, content.constData(), size_t(content.size())) == content.size();
    // close stands on the left of && so that the descriptor is released even after an earlier step
    // failed.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(pattern.constData(), QFile::encodeName(path).constData()) == 0;
    // Renaming is the last step, so after a failure the target still has its earlier content and
    // only the temporary file needs removing.
    if (!ok) ::unlink(pattern.constData());
    return ok;
}

template <typename T>
nlohmann::ordered_json orNull(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// An index past the end falls back to the first screen: with two screens, 1 picks the second and 5
// picks the first. Only an empty list gives none.
std::optional<ScreenSource> pickMonitor(const std::vector<ScreenSource>& sources, int index) {
    if (sources.empty()) return std::nullopt;
    if (index >= 0 && size_t(index) < sources.size()) return sources[size_t(index)];
    return sources.front();
}

} // namespace

PeerRun::PeerRun(const Options& options, PeerStack& stack, QObject* parent)
    : QObject(parent), m_options(options), m_stack(stack) {
    m_framesTimer.setInterval(1000);
    connect(&m_framesTimer, &QTimer::timeout, this, &PeerRun::emitFramesAndStats);
    connect(&m_stack, &PeerStack::sharingChanged, this,
            [](bool active) { emitEvent({{"event", "sharing"}, {"active", active}}); });
    m_stayTimer.setSingleShot(true);
    connect(&m_stayTimer, &QTimer::timeout, this, [this] {
        // Must be set before disconnecting: viewerReact reads it when the session turns idle, to
        // tell a planned leave from a lost session.
        m_leaving = true;
        detach(m_stack.session().disconnect(), lcSession(), "Leaving the session");
    });
    m_watchdog.setSingleShot(true);
    // Connecting doesn't stop this timer; it looks at the last seen phase when it fires. If the
    // run has already finished, finish ignores the code 3.
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        if (m_last.phase != SessionPhase::connected) finish(3);
    });
}

// Defined here because the header only declares CaptureStopper, and unique_ptr needs the full type
// to delete it.
PeerRun::~PeerRun() = default;

// Everything is connected before the stack starts, so no early change is missed. The current
// password and signaling status are handled by direct calls, and later ones arrive through the
// signals.
void PeerRun::start() {
    connect(&m_stack.signaling(), &SignalingService::changed, this, &PeerRun::onSignaling);
    connect(&m_stack.session(), &SessionService::changed, this, &PeerRun::onSession);
    if (m_options.role == Role::host) {
        connect(&m_stack.password(), &SessionPassword::changed, this, &PeerRun::writePasswordFile);
        if (m_options.stopCaptureAfterMs)
            m_captureStopper = std::make_unique<CaptureStopper>(m_stack.transport(), *m_options.stopCaptureAfterMs);
        writePasswordFile();
    } else {
        m_watchdog.start(kConnectLimitMs);
    }
    onSignaling();
    m_stack.start();
}

void PeerRun::writePasswordFile() {
    if (m_options.passwordFile.isEmpty()) return;
    if (!writePrivateFile(m_options.passwordFile, m_stack.password().value().toUtf8()))
        std::fprintf(stderr, "corvana-peer: cannot write %s\n", qPrintable(m_options.passwordFile));
}

void PeerRun::onSignaling() {
    const SignalingState& state = m_stack.signaling().state();
    nlohmann::ordered_json event = {{"event", "signaling"},
                                    {"status", signalingStatusName(state.status()).toStdString()},
                                    {"deviceId", nullptr}};
    if (state.deviceId()) event["deviceId"] = state.deviceId()->toStdString();
    emitEvent(event);

    if (m_options.role == Role::viewer && !m_requested && state.status() == SignalingStatus::connected) {
        // Set before anything can fail, so a signaling reconnect doesn't ask a second time. It
        // also tells viewerReact that idle now means the end, not the state before the request.
        m_requested = true;
        QFile file(m_options.passwordFile);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "corvana-peer: cannot read %s\n", qPrintable(m_options.passwordFile));
            finish(1);
            return;
        }
        // Trimmed so that a line break at the end of the file doesn't become part of the password.
        const QString password = QString::fromUtf8(file.readAll()).trimmed();
        if (!m_stack.session().requestConnection(m_options.target, password)) finish(2);
    }
}

void PeerRun::onSession() {
    // Taken as a copy, so the reactions below work on one fixed state even if their calls change
    // the session.
    const SessionState state = m_stack.session().state();
    emitEvent({{"event", "session"},
               {"phase", sessionPhaseName(state.phase).toStdString()},
               {"message", state.message.toStdString()},
               {"isError", state.isError}});
    if (state.controlAllowed != m_last.controlAllowed || state.controlSupported != m_last.controlSupported) {
        emitEvent({{"event", "control"}, {"allowed", state.controlAllowed}, {"supported", state.controlSupported}});
    }
    const SessionState previous = m_last;
    // Stored after the control comparison, which needs the old state, and before the reactions, so
    // a change raised from inside them is compared with this one.
    m_last = state;
    if (m_options.role == Role::host)
        hostReact(state);
    else
        viewerReact(state);
    Q_UNUSED(previous);
}

void PeerRun::hostReact(const SessionState& state) {
    // A host can serve several sessions in one run, so the next one may be granted control again.
    if (state.phase == SessionPhase::idle) m_controlRequested = false;
    if (state.phase == SessionPhase::awaitingApproval) {
        if (m_options.approve == Approval::reject) {
            detach(m_stack.session().reject(), lcSession(), "Rejecting the request");
        } else if (m_options.approve != Approval::ignore) {
            // Copied into the lambda because the picker may be called after hostReact has
            // returned. With ignore, neither branch runs and the request stays unanswered.
            const int monitor = m_options.monitor;
            SessionService::PickScreen pick = [monitor](std::vector<ScreenSource> sources)
                -> QCoro::Task<std::optional<ScreenSource>> { co_return pickMonitor(sources, monitor); };
            detach(m_stack.session().accept(pick), lcSession(), "Accepting the request");
        }
    }
    // Control is granted as a separate step once the session is connected and reports support for
    // it. The flag limits this to one request per session, so control withdrawn later isn't given
    // back.
    if (state.phase == SessionPhase::connected && m_options.approve == Approval::control && !m_controlRequested &&
        state.controlSupported && !state.controlAllowed && !state.controlPending) {
        m_controlRequested = true;
        detach(m_stack.session().setAllowControl(true), lcSession(), "Allowing control");
    }
}

void PeerRun::viewerReact(const SessionState& state) {
    // m_framesAtConnect doubles as the mark that the connection was already handled, so the timers
    // and pings are set up once.
    if (state.phase == SessionPhase::connected && !m_framesAtConnect) viewerConnected();
    // Every session starts with its own quality request; ours follows once that one is settled,
    // or the two could reach the host in either order.
    if (state.qualityPending) m_firstQualityPending = true;
    // Seeing the first request pending and then settled takes two states. Without
    // m_firstQualityPending, a connected state that comes before that request would look settled
    // already.
    if (state.phase == SessionPhase::connected && m_options.quality && !m_qualityRequested && m_firstQualityPending &&
        !state.qualityPending) {
        m_qualityRequested = true;
        detach(m_stack.session().requestQuality(*videoquality::parse(*m_options.quality)), lcSession(), "The quality request");
    }
    if (state.controlAllowed && !m_inputReplayed && !m_options.inputScript.isEmpty()) {
        m_inputReplayed = true;
        replayInput();
    }
    if (state.phase != SessionPhase::connected && m_framesTimer.isActive()) {
        // The transport's figures are gone once the session ends: the last event carries the
        // session's own total.
        m_framesTimer.stop();
        emitFrames();
    }
    // Comes last so that the closing frames event is printed before the run finishes. If the stay
    // timer ran out and no error is set the code is 0; if the host ends the session early,
    // m_leaving is still false and the code is 2.
    if (state.phase == SessionPhase::idle && m_requested) finish(m_leaving && !state.isError ? 0 : 2);
}

void PeerRun::viewerConnected() {
    m_framesAtConnect = m_stack.transport().stats().framesDecoded().value_or(0);
    m_framesTimer.start();
    m_stayTimer.start(m_options.seconds * 1000);
    for (int i = 0; i < m_options.pings; ++i) {
        // Pings are spaced 200 ms apart: three of them go out 200, 400 and 600 ms after
        // connecting. They don't extend the stay.
        QTimer::singleShot(200 * (i + 1), this, [this] {
            detach(m_stack.session().sendPing(), lcSession(), "A ping");
        });
    }
}

void PeerRun::emitFrames() {
    emitEvent({{"event", "frames"}, {"count", m_frames}, {"width", m_frameWidth}, {"height", m_frameHeight}});
}

void PeerRun::emitFramesAndStats() {
    const StreamStats& stats = m_stack.transport().stats();
    // Counts from the value at connect and never falls. With 40 at connect, 100 decoded gives 60;
    // if the transport's counter then restarts at 5, the difference is -35 and 60 is kept. The
    // baseline is set before the timer starts, so it can be dereferenced here.
    if (const auto decoded = stats.framesDecoded()) m_frames = std::max(m_frames, *decoded - *m_framesAtConnect);
    if (const auto width = stats.frameWidth()) m_frameWidth = *width;
    if (const auto height = stats.frameHeight()) m_frameHeight = *height;
    emitFrames();
    emitEvent({{"event", "stats"},
               {"roundTripTimeMs", orNull(stats.roundTripTimeMs())},
               {"framesPerSecond", orNull(stats.framesPerSecond())},
               {"timestamp", orNull(stats.timestamp())},
               {"frameWidth", orNull(stats.frameWidth())},
               {"frameHeight", orNull(stats.frameHeight())},
               {"framesDecoded", orNull(stats.framesDecoded())},
               {"relayed", orNull(stats.relayed())},
               {"packetsLost", orNull(stats.recovery().packetsLost)},
               {"nackCount", orNull(stats.recovery().nackCount)},
               {"packetsRepaired", orNull(stats.recovery().packetsRepaired)},
               {"retransmittedPacketsReceived", orNull(stats.recovery().retransmittedPacketsReceived)},
               {"pliCount", orNull(stats.recovery().pliCount)},
               {"keyFramesDecoded", orNull(stats.recovery().keyFramesDecoded)},
               {"freezeCount", orNull(stats.recovery().freezeCount)},
               {"totalFreezesDurationMs", orNull(stats.recovery().totalFreezesDurationMs)},
               {"longestFreezeMs", orNull(stats.recovery().longestFreezeMs)}});
}

// Reads the whole script before sending anything. An unreadable file or a bad line is reported on
// standard error and the run goes on; blank lines are skipped silently.
void PeerRun::replayInput() {
    QFile file(m_options.inputScript);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "corvana-peer: cannot read %s\n", qPrintable(m_options.inputScript));
        return;
    }
    std::vector<RemoteInput> inputs;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty()) continue;
        const auto json = BoundedJson::parse(std::string_view(line.constData(), std::size_t(line.size())));
        const auto input = json ? RemoteInput::parse(*json) : std::nullopt;
        if (!input) {
            std::fprintf(stderr, "corvana-peer: skipping an invalid input line\n");
            continue;
        }
        inputs.push_back(*input);
    }
    // Sent in order; the session's send chain keeps them ordered end to end.
    for (const RemoteInput& input : inputs) {
        detach(m_stack.session().sendInput(input), lcSession(), "Sending input");
    }
}

// The first code wins. After an unreadable password file has ended the run with 1, for example,
// the watchdog can't turn it into 3.
void PeerRun::finish(int code) {
    if (m_done) return;
    m_done = true;
    Q_EMIT finished(code);
}

} // namespace corvana::peer
