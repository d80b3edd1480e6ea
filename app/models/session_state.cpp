/*
 * Gives session phases and roles fixed text names.
 */
#include "session_state.h"

namespace corvana {

QString sessionPhaseName(SessionPhase phase) {
    // There is no default label, so compilers that check enum switches can report a phase added
    // without a name. A value outside the enum falls through to the empty string.
    switch (phase) {
    case SessionPhase::idle: return QStringLiteral("idle");
    case SessionPhase::requesting: return QStringLiteral("requesting");
    case SessionPhase::awaitingApproval: return QStringLiteral("awaitingApproval");
    case SessionPhase::selectingScreen: return QStringLiteral("selectingScreen");
    case SessionPhase::negotiating: return QStringLiteral("negotiating");
    case SessionPhase::connected: return QStringLiteral("connected");
    case SessionPhase::disconnecting: return QStringLiteral("disconnecting");
    }
    return {};
}

QString sessionRoleName(SessionRole role) {
    return role == SessionRole::viewer ? QStringLiteral("viewer") : QStringLiteral("host");
}

} // namespace corvana
