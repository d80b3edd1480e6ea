/*
 * Names the connection states and builds new signaling states from old ones.
 */
#include "signaling_state.h"

namespace corvana {

QString signalingStatusName(SignalingStatus status) {
    switch (status) {
    case SignalingStatus::disconnected: return QStringLiteral("disconnected");
    case SignalingStatus::connecting: return QStringLiteral("connecting");
    case SignalingStatus::registering: return QStringLiteral("registering");
    case SignalingStatus::connected: return QStringLiteral("connected");
    case SignalingStatus::reconnecting: return QStringLiteral("reconnecting");
    }
    return {};
}

// The ID starts as none.
SignalingState SignalingState::initial() {
    return SignalingState(SignalingStatus::disconnected, std::nullopt,
                          QString::fromUtf8("Loading your connection settings\u2026"), false);
}

SignalingState SignalingState::copyWith(QString message, std::optional<SignalingStatus> status,
                                        std::optional<std::optional<QString>> deviceId,
                                        std::optional<bool> isError) const {
    // For the ID, an outer value holding none replaces the old ID with none, while no outer value
    // keeps it. The error flag also carries over, so a normal message after an error must pass
    // false explicitly.
    return SignalingState(status.value_or(m_status), deviceId ? *deviceId : m_deviceId, std::move(message),
                          isError.value_or(m_isError));
}

} // namespace corvana
