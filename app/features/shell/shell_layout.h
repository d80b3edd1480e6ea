#pragma once

#include "models/session_state.h"

namespace corvana::ShellLayout {

enum class Content { normal, viewer, banner };

// What fills the main window: the sharing banner while the host shares, the viewer screen for
// a viewer from negotiation on, else the rail and the page.
Content choose(const SessionState& session);

inline constexpr int extendedRailMinWidth = 1000;
inline constexpr int extendedRailWidth = 208;
inline constexpr int compactRailWidth = 76;
inline bool railExtended(double availableWidth) { return availableWidth >= extendedRailMinWidth; }

// Home's two cards stand side by side from this width on.
inline constexpr int homeSideBySideMinWidth = 720;

} // namespace corvana::ShellLayout
