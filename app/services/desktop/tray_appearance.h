#pragma once

#include "models/session_state.h"
#include "models/signaling_state.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace corvana {

// What the tray icon shows. The value names appear in the icon file names.
enum class TrayState { idle, connecting, active, offline };

QString trayStateName(TrayState state);

// A live session or sharing wins over any signaling status; any other session phase means a
// connection is being made.
TrayState resolveTrayState(SessionPhase phase, bool sharing, SignalingStatus status);

// "assets/tray/{state}_{variant}.ico": the light glyph on a dark tray, the dark glyph otherwise.
QString trayIconAsset(TrayState state, bool darkBackground);

QString trayTooltip(TrayState state);

// The Windows taskbar's own theme decides where it is readable (`systemUsesLightTheme`, the
// registry value when there is one); elsewhere the desktop's brightness does.
bool trayUsesDarkBackground(bool platformDark, std::optional<std::uint64_t> systemUsesLightTheme);

} // namespace corvana
