/*
 * Picks the main window's content from the session state; the banner test comes first, so it wins
 * over the viewer screen.
 */
#include "shell_layout.h"

namespace corvana::ShellLayout {

Content choose(const SessionState& session) {
    if (session.showSharingBanner) return Content::banner;
    if (session.role == SessionRole::viewer &&
        (session.phase == SessionPhase::negotiating || session.phase == SessionPhase::connected ||
         session.phase == SessionPhase::disconnecting)) {
        return Content::viewer;
    }
    return Content::normal;
}

} // namespace corvana::ShellLayout
