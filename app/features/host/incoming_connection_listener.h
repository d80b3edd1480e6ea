#pragma once

#include "models/screen_source.h"
#include "models/session_state.h"
#include "platform/async/alive_guard.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace corvana {

class ForegroundWindow;
class HostDialogs;
class SessionService;

// The person at the host approves every incoming request. Watching the session state, this
// brings the window forward and opens the approval dialog for each request once, hands the
// answer to the session only if that request is still waiting, opens the monitor picker when
// the session asks, closes either dialog as soon as the session no longer needs it, and turns
// on control once the session is connected when the host chose "Allow control".
class IncomingConnectionListener : public QObject {
    Q_OBJECT
public:
    IncomingConnectionListener(SessionService& session, ForegroundWindow& window, HostDialogs& dialogs,
                               QObject* parent = nullptr);

    // The window content went away: running flows stop at their next step.
    void leaveScreen();

    bool approvalOpen() const { return m_approval.has_value(); }
    bool pickerOpen() const { return m_picker.has_value(); }
    const std::optional<QString>& presentingSession() const { return m_presenting; }
    const std::optional<QString>& controlSession() const { return m_controlSession; }

private:
    struct OpenDialog {
        quint64 ticket;
        QString sessionId;
    };

    void synchronize(const SessionState& state);
    static bool awaits(const SessionState& state, const QString& sessionId);
    QCoro::Task<> present(QString sessionId);
    QCoro::Task<> presentSteps(QString sessionId);
    QCoro::Task<std::optional<ScreenSource>> pickScreen(std::vector<ScreenSource> sources);
    std::function<QCoro::Task<std::optional<ScreenSource>>(std::vector<ScreenSource>)> picker();
    static QCoro::Task<std::optional<ScreenSource>> noScreen();
    static void remember(std::optional<OpenDialog>& slot, quint64 ticket, const QString& sessionId);

    SessionService& m_session;
    ForegroundWindow& m_window;
    HostDialogs& m_dialogs;
    std::optional<OpenDialog> m_approval;
    std::optional<OpenDialog> m_picker;
    std::optional<QString> m_presenting;
    std::optional<QString> m_controlSession;
    quint64 m_tickets = 0;
    bool m_onScreen = true;
    AliveGuard m_alive;
};

} // namespace corvana
