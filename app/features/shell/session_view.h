/*
 * Declares the object QML binds to for the session: read-only properties over SessionController's
 * state and invokables that go to SessionService. The properties share one changed signal, so a
 * single state change makes their bindings re-evaluate, whichever field moved. The enums are
 * registered with Qt's meta-object system so QML can use their values by name.
 */
#pragma once

#include <QObject>
#include <QString>

namespace corvana {

// Forward declarations are enough for the references below; code that reads fields through state()
// must include the full SessionState itself.
class SessionController;
class SessionService;
struct SessionState;

// The session as screens see it (singleton "Session"), with one invokable per user action.
class SessionView : public QObject {
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(QString phaseName READ phaseName NOTIFY changed)
    Q_PROPERTY(QString phaseLabel READ phaseLabel NOTIFY changed)
    Q_PROPERTY(bool idle READ idle NOTIFY changed)
    Q_PROPERTY(Role role READ role NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool isError READ isError NOTIFY changed)
    Q_PROPERTY(QString errorLabel READ errorLabel NOTIFY changed)
    Q_PROPERTY(QString reconnectId READ reconnectId NOTIFY changed)
    Q_PROPERTY(int pingsReceived READ pingsReceived NOTIFY changed)
    Q_PROPERTY(int pongsReceived READ pongsReceived NOTIFY changed)
    Q_PROPERTY(Quality quality READ quality NOTIFY changed)
    Q_PROPERTY(bool showSharingBanner READ showSharingBanner NOTIFY changed)
    Q_PROPERTY(Layout layout READ layout NOTIFY changed)
    Q_PROPERTY(bool panelVisible READ panelVisible NOTIFY changed)
public:
    // Cast from SessionPhase by number in phase(): a value inserted here must go into the same
    // place there.
    enum class Phase { Idle, Requesting, AwaitingApproval, SelectingScreen, Negotiating, Connected, Disconnecting };
    Q_ENUM(Phase)
    enum class Role { None, Viewer, Host };
    Q_ENUM(Role)
    enum class Quality { Low, Medium, High };
    // quality() casts by number too, so Low, Medium and High must keep the model's order.
    Q_ENUM(Quality)
    enum class Layout { Normal, Viewer, Banner };
    Q_ENUM(Layout)

    SessionView(SessionController& state, SessionService& service, QObject* parent = nullptr);

    const SessionState& state() const;
    Phase phase() const;
    QString phaseName() const;
    QString phaseLabel() const;
    bool idle() const { return phase() == Phase::Idle; }
    Role role() const;
    QString message() const;
    bool isError() const;
    QString errorLabel() const;
    QString reconnectId() const;
    int pingsReceived() const;
    int pongsReceived() const;
    Quality quality() const;
    bool showSharingBanner() const;
    Layout layout() const;
    // The session panel hides only at rest: idle, no error, the resting message.
    bool panelVisible() const { return panelVisibleFor(state()); }
    // Static so that the rule can be applied to a bare SessionState without a view.
    static bool panelVisibleFor(const SessionState& state);

    // Asks the host for a session; refusals come back as the session's message.
    Q_INVOKABLE bool requestConnection(const QString& deviceId, const QString& password);
    Q_INVOKABLE void disconnect();
    Q_INVOKABLE void sendPing();

Q_SIGNALS:
    void changed();

private:
    // Held by reference: both objects must outlive this view's use of them.
    SessionController& m_state;
    SessionService& m_service;
};

} // namespace corvana
