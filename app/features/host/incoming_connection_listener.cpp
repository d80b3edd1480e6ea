/*
 * Takes each incoming request from the session's changed signal to a decision. synchronize()
 * compares the session state with the open dialogs, closes those that no longer fit and starts
 * present() when a request waits. presentSteps() shows the window, asks for the decision and hands
 * it to the session, with a picker callback if it is a yes. One request is handled at a time,
 * marked by m_presenting. A co_await may outlast the request, the screen or this object, so the
 * flows check again after resuming.
 */
#include "incoming_connection_listener.h"

#include "host_dialogs.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "services/session/session_service.h"

#include <QPointer>

#include <exception>

namespace corvana {

IncomingConnectionListener::IncomingConnectionListener(SessionService& session, ForegroundWindow& window,
                                                       HostDialogs& dialogs, QObject* parent)
    : QObject(parent), m_session(session), m_window(window), m_dialogs(dialogs) {
    connect(&m_session, &SessionService::changed, this, [this] {
        if (m_onScreen) synchronize(m_session.state());
    });
    // A request may already be waiting when the listener is created, with no further signal to
    // announce it.
    synchronize(m_session.state());
}

void IncomingConnectionListener::leaveScreen() {
    m_onScreen = false;
    if (m_approval) m_dialogs.closeApproval();
    if (m_picker) m_dialogs.closePicker();
    m_approval.reset();
    m_picker.reset();
}

bool IncomingConnectionListener::awaits(const SessionState& state, const QString& sessionId) {
    return state.phase == SessionPhase::awaitingApproval && state.sessionId == sessionId;
}

void IncomingConnectionListener::synchronize(const SessionState& state) {
    if (m_controlSession && (state.sessionId != m_controlSession || state.phase == SessionPhase::idle)) {
        m_controlSession.reset();
    }
    // The block above has dropped a choice made for another session, so a connected phase here
    // belongs to the session the choice was made for. The choice is cleared before the call, so a
    // later change does not ask for control again.
    if (m_controlSession && state.phase == SessionPhase::connected) {
        m_controlSession.reset();
        detach(m_session.setAllowControl(true), lcSession(), "Allowing control chosen at approval");
    }
    if (m_picker && (state.phase != SessionPhase::selectingScreen || state.sessionId != m_picker->sessionId)) {
        m_picker.reset();
        m_dialogs.closePicker();
    }
    if (m_approval && (state.phase != SessionPhase::awaitingApproval || state.sessionId != m_approval->sessionId)) {
        // The viewer cancelled, the request expired or a newer one replaced it: no decision.
        m_approval.reset();
        m_dialogs.closeApproval();
    }
    if (state.phase == SessionPhase::awaitingApproval && !m_presenting && !m_approval && state.sessionId) {
        // Set before present() is called, because the coroutine runs at once up to its first
        // suspension and a change signalled meanwhile must not start a second one.
        m_presenting = state.sessionId;
        detach(present(*state.sessionId), lcSession(), "Presenting an incoming request");
    }
}

QCoro::Task<> IncomingConnectionListener::present(QString sessionId) {
    auto alive = m_alive.token();
    std::exception_ptr error;
    try {
        co_await presentSteps(sessionId);
    } catch (...) {
        // Held back so that m_presenting is cleared and a waiting request is picked up even when a
        // step throws; the exception then goes on to detach().
        error = std::current_exception();
    }
    if (!alive) co_return;
    m_presenting.reset();
    // A request that arrived while this one was handled is presented next.
    if (m_onScreen) synchronize(m_session.state());
    if (error) std::rethrow_exception(error);
}

QCoro::Task<> IncomingConnectionListener::presentSteps(QString sessionId) {
    auto alive = m_alive.token();
    co_await m_window.show();
    if (!alive || !m_onScreen) co_return;
    if (!awaits(m_session.state(), sessionId)) co_return;

    const QString requester = m_session.state().peerId.value_or(QString());
    const quint64 ticket = ++m_tickets;
    remember(m_approval, ticket, sessionId);
    const std::optional<HostApproval> answer = co_await m_dialogs.askApproval(requester);
    if (!alive) co_return;
    if (m_approval && m_approval->ticket == ticket) m_approval.reset();
    co_await m_dialogs.closingFinished();
    if (!alive || !m_onScreen) co_return;

    // The decision only counts for the request it was made for.
    if (!awaits(m_session.state(), sessionId)) co_return;
    // A dialog that ended without an answer counts as a refusal, as long as the request is still
    // waiting.
    if (!answer || !answer->accepted) {
        co_await m_session.reject();
        co_return;
    }
    // Recorded before accept(), because the session can become connected while that call is still
    // awaited, and synchronize() looks for the choice at that moment.
    if (answer->allowControl) m_controlSession = sessionId;
    co_await m_session.accept(picker());
}

// Plain functions: coroutine bodies build no aggregates or capturing lambdas (coroutine-pitfalls).
void IncomingConnectionListener::remember(std::optional<OpenDialog>& slot, quint64 ticket, const QString& sessionId) {
    slot = OpenDialog{ticket, sessionId};
}

// The session may ask after the window content has gone (and this listener with it).
SessionService::PickScreen IncomingConnectionListener::picker() {
    QPointer<IncomingConnectionListener> self(this);
    return [self](std::vector<ScreenSource> sources) {
        if (!self) return noScreen();
        return self->pickScreen(std::move(sources));
    };
}

QCoro::Task<std::optional<ScreenSource>> IncomingConnectionListener::noScreen() { co_return std::nullopt; }

QCoro::Task<std::optional<ScreenSource>> IncomingConnectionListener::pickScreen(std::vector<ScreenSource> sources) {
    auto alive = m_alive.token();
    std::optional<ScreenSource> none;
    if (!m_onScreen) co_return none;
    const quint64 ticket = ++m_tickets;
    // presentSteps() is still awaiting accept() when the session asks during that call, so
    // m_presenting names the accepted session. synchronize() closes the picker once the state
    // carries another ID.
    remember(m_picker, ticket, m_presenting.value_or(QString()));
    std::optional<ScreenSource> chosen = co_await m_dialogs.pickScreen(std::move(sources));
    if (!alive) co_return none;
    // Only the flow that filled the slot may empty it. If this picker holds ticket 2 and a later
    // one has stored ticket 3, the slot is left alone.
    if (m_picker && m_picker->ticket == ticket) m_picker.reset();
    co_await m_dialogs.closingFinished();
    co_return chosen;
}

} // namespace corvana
