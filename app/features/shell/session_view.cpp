/*
 * Answers reads about the session straight from SessionController's state, with no copy kept here,
 * and passes user actions to SessionService. The controller's changed signal is re-emitted as this
 * object's own, so bound screens read the getters again. Enum values are converted for QML and
 * label texts looked up along the way.
 */
#include "session_view.h"

#include "l10n/sentences.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "services/session/session_controller.h"
#include "services/session/session_service.h"
#include "shell_layout.h"

namespace corvana {

SessionView::SessionView(SessionController& state, SessionService& service, QObject* parent)
    : QObject(parent), m_state(state), m_service(service) {
    connect(&m_state, &SessionController::changed, this, &SessionView::changed);
}

const SessionState& SessionView::state() const { return m_state.state(); }

// Converted by number, so Phase must list its values in the same order as SessionPhase.
SessionView::Phase SessionView::phase() const { return static_cast<Phase>(static_cast<int>(state().phase)); }
QString SessionView::phaseName() const { return sessionPhaseName(state().phase); }
QString SessionView::phaseLabel() const { return S::phaseLabel(phaseName()); }

SessionView::Role SessionView::role() const {
    // An unset role maps to None; a set role other than viewer reads as Host.
    if (!state().role) return Role::None;
    return *state().role == SessionRole::viewer ? Role::Viewer : Role::Host;
}

QString SessionView::message() const { return state().message; }
bool SessionView::isError() const { return state().isError; }
QString SessionView::errorLabel() const { return S::errorLabel(state().message); }
QString SessionView::reconnectId() const { return state().reconnectId.value_or(QString()); }
int SessionView::pingsReceived() const { return state().pingsReceived; }
int SessionView::pongsReceived() const { return state().pongsReceived; }
SessionView::Quality SessionView::quality() const { return static_cast<Quality>(static_cast<int>(state().quality)); }
bool SessionView::showSharingBanner() const { return state().showSharingBanner; }

SessionView::Layout SessionView::layout() const {
    switch (ShellLayout::choose(state())) {
    case ShellLayout::Content::banner: return Layout::Banner;
    case ShellLayout::Content::viewer: return Layout::Viewer;
    case ShellLayout::Content::normal: break;
    }
    return Layout::Normal;
}

bool SessionView::panelVisibleFor(const SessionState& state) {
    // Idle with a leftover message still counts as visible, since the text must equal the one
    // SessionState::initial() carries.
    return !(state.phase == SessionPhase::idle && !state.isError &&
             state.message == SessionState::initial().message);
}

bool SessionView::requestConnection(const QString& deviceId, const QString& password) {
    return m_service.requestConnection(deviceId, password);
}

// The result of the service call goes to detach() with a log category and a label, so callers get
// no outcome here.
void SessionView::disconnect() { detach(m_service.disconnect(), lcSession(), "Disconnecting"); }
void SessionView::sendPing() { detach(m_service.sendPing(), lcSession(), "Sending a ping"); }

} // namespace corvana
