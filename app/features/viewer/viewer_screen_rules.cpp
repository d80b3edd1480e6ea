#include "viewer_screen_rules.h"

#include "l10n/sentences.h"

namespace corvana::viewer {

QString routeLabel(const std::optional<bool>& relayed) {
    if (!relayed) return QStringLiteral("Route unavailable");
    return *relayed ? QStringLiteral("Relayed") : QStringLiteral("Direct");
}

StatusChip statusChip(SessionPhase phase, const std::optional<bool>& relayed) {
    if (phase == SessionPhase::connected) return {QStringLiteral("Connected · ") + routeLabel(relayed), true};
    return {S::phaseLabel(sessionPhaseName(phase)), false};
}

namespace {
const QString dash = QStringLiteral("—");

QString resolution(const StreamStats& stats, const std::optional<QSize>& rendererSize) {
    const qint64 width = stats.frameWidth().value_or(rendererSize ? rendererSize->width() : 0);
    const qint64 height = stats.frameHeight().value_or(rendererSize ? rendererSize->height() : 0);
    if (width < 1 || height < 1) return dash;
    return QStringLiteral("%1 × %2").arg(width).arg(height);
}
} // namespace

QStringList statisticsLines(const StreamStats& stats, const std::optional<QSize>& rendererSize) {
    const auto& rtt = stats.roundTripTimeMs();
    const auto& fps = stats.framesPerSecond();
    QString route = dash;
    if (stats.relayed()) route = *stats.relayed() ? QStringLiteral("TURN relay") : QStringLiteral("Direct");
    return {
        QStringLiteral("Latency (RTT): ") + (rtt ? QString::number(*rtt, 'f', 0) : dash) + QStringLiteral(" ms"),
        QStringLiteral("FPS: ") + (fps ? QString::number(*fps, 'f', 1) : dash),
        QStringLiteral("Resolution: ") + resolution(stats, rendererSize),
        QStringLiteral("Bitrate: —"),
        QStringLiteral("Route: ") + route,
    };
}

QString controlLine(const SessionState& state, bool videoVisible) {
    if (state.controlAllowed && !videoVisible)
        return QStringLiteral("Host allowed control. Input is paused until the screen is visible.");
    if (state.controlAllowed)
        return QStringLiteral("Control enabled • Click the screen to use mouse and keyboard. F11: fullscreen. "
                              "Click the toolbar to release keys.");
    return state.controlMessage;
}

QString waitingText(const std::optional<QString>& videoError, SessionPhase phase) {
    if (videoError) return *videoError;
    if (phase == SessionPhase::disconnecting) return QStringLiteral("Disconnecting…");
    return QStringLiteral("Waiting for the host’s screen…");
}

bool qualityEnabled(const SessionState& state) {
    return state.phase == SessionPhase::connected && !state.qualityPending;
}

bool secureAttentionEnabled(const SessionState& state) {
    return state.phase == SessionPhase::connected && state.controlAllowed && state.secureAttentionSupported;
}

QString secureAttentionTooltip(const SessionState& state) {
    if (state.secureAttentionSupported) return QStringLiteral("Send Ctrl+Alt+Del to the host");
    return QStringLiteral("Unavailable on this host. Windows secure attention requires an installed trusted service.");
}

} // namespace corvana::viewer
