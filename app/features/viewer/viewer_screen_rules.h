#pragma once

#include "models/session_state.h"
#include "models/stream_stats.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvana::viewer {

inline const QString initialisationFailedText =
    QStringLiteral("The screen view could not be opened. Retry the screen or reconnect.");
inline const QString bindingFailedText =
    QStringLiteral("The screen stream could not be displayed. Retry the screen or disconnect and reconnect.");
inline const QString noFrameText =
    QStringLiteral("Connected, but no video frame arrived. Try Low quality, retry the screen, or reconnect.");
inline const QString noVideoTrackText = QStringLiteral("The remote stream has no video track.");
inline const QString fullscreenFailedText = QStringLiteral("Fullscreen could not be changed. Please try again.");
inline const QString statsTooltipText =
    QStringLiteral("Actual bitrate is not available from the existing media metrics.");

// "Relayed", "Direct" or "Route unavailable" from the latest statistics' route.
QString routeLabel(const std::optional<bool>& relayed);

struct StatusChip {
    QString label;
    bool success = false; // otherwise the warning tone
    bool operator==(const StatusChip&) const = default;
};
StatusChip statusChip(SessionPhase phase, const std::optional<bool>& relayed);

// The five lines of the statistics panel. `rendererSize` is the renderer's current video size,
// none while the renderer is not ready.
QStringList statisticsLines(const StreamStats& stats, const std::optional<QSize>& rendererSize);

// The line under the toolbar that says whether and how the mouse and keyboard reach the host.
QString controlLine(const SessionState& state, bool videoVisible);

// The text of the waiting view: the video error, the disconnecting notice or the wait.
QString waitingText(const std::optional<QString>& videoError, SessionPhase phase);

bool qualityEnabled(const SessionState& state);
bool secureAttentionEnabled(const SessionState& state);
QString secureAttentionTooltip(const SessionState& state);

} // namespace corvana::viewer
