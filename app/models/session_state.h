#pragma once

#include "models/video_quality.h"

#include <QString>

#include <optional>

namespace corvana {

enum class SessionRole { viewer, host };

enum class SessionPhase { idle, requesting, awaitingApproval, selectingScreen, negotiating, connected, disconnecting };

QString sessionPhaseName(SessionPhase phase);
QString sessionRoleName(SessionRole role);

// The one session of this device, as every screen, the tray and the history see it. Services
// replace it as a whole; a state for another session is always built fresh from initial().
struct SessionState {
    SessionPhase phase = SessionPhase::idle;
    std::optional<SessionRole> role;
    std::optional<QString> peerId;
    std::optional<QString> sessionId;
    // Only in the idle state after a viewer session: the host to "Connect again" to.
    std::optional<QString> reconnectId;
    QString message = QStringLiteral("Ready for a connection.");
    bool isError = false;
    int pingsReceived = 0;
    int pongsReceived = 0;
    bool sharing = false;
    bool showSharingBanner = false;
    bool qualityPending = false;
    VideoQuality quality = VideoQuality::medium;
    bool controlSupported = false;
    bool controlAllowed = false;
    bool controlPending = false;
    bool secureAttentionSupported = false;
    QString controlMessage = QStringLiteral("View only: the host has not enabled control.");

    static SessionState initial() { return SessionState(); }

    // Same session, new phase and message (the error flag is cleared unless given).
    SessionState withPhase(SessionPhase next, QString text, bool error = false) const {
        SessionState out = *this;
        out.phase = next;
        out.message = std::move(text);
        out.isError = error;
        return out;
    }
    SessionState withMessage(QString text, bool error = false) const {
        SessionState out = *this;
        out.message = std::move(text);
        out.isError = error;
        return out;
    }

    bool operator==(const SessionState&) const = default;
};

} // namespace corvana
