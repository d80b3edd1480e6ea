#include "tray_appearance.h"

namespace corvana {

QString trayStateName(TrayState state) {
    switch (state) {
    case TrayState::idle: return QStringLiteral("idle");
    case TrayState::connecting: return QStringLiteral("connecting");
    case TrayState::active: return QStringLiteral("active");
    case TrayState::offline: return QStringLiteral("offline");
    }
    return QStringLiteral("offline");
}

TrayState resolveTrayState(SessionPhase phase, bool sharing, SignalingStatus status) {
    if (sharing || phase == SessionPhase::connected || phase == SessionPhase::disconnecting) return TrayState::active;
    if (phase != SessionPhase::idle) return TrayState::connecting;
    if (status == SignalingStatus::connected) return TrayState::idle;
    if (status == SignalingStatus::disconnected) return TrayState::offline;
    return TrayState::connecting;
}

QString trayIconAsset(TrayState state, bool darkBackground) {
    return QStringLiteral("assets/tray/%1_%2.ico")
        .arg(trayStateName(state), darkBackground ? QStringLiteral("dark") : QStringLiteral("light"));
}

QString trayTooltip(TrayState state) {
    switch (state) {
    case TrayState::idle: return QStringLiteral("Corvana — no screen is being shared");
    case TrayState::connecting: return QStringLiteral("Corvana — connecting");
    case TrayState::active: return QStringLiteral("Corvana — session active");
    case TrayState::offline: return QStringLiteral("Corvana — offline");
    }
    return QStringLiteral("Corvana — offline");
}

bool trayUsesDarkBackground(bool platformDark, std::optional<std::uint64_t> systemUsesLightTheme) {
    if (systemUsesLightTheme) return *systemUsesLightTheme == 0;
    return platformDark;
}

} // namespace corvana
