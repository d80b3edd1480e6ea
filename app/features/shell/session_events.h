#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace corvana {

class HistoryEntry;
class HistoryRecorder;
class SessionView;
class SignalingView;

// What the session events layer reacts to (singleton "SessionEvents"): one end-of-session
// announcement per finished history entry, hourly history pruning, and whether the reconnecting
// overlay is due.
class SessionEvents : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY reconnectingChanged)
public:
    static constexpr int pruneIntervalMs = 3600 * 1000;

    SessionEvents(HistoryRecorder& recorder, SignalingView& signaling, SessionView& session,
                  QObject* parent = nullptr);

    // The signaling client is reconnecting after a viewer session ended.
    bool reconnecting() const;

    // "Session ended · {name} · {duration} · {route}" for a finished entry.
    static QString summaryFor(const HistoryEntry& entry);

    const QTimer& pruneTimer() const { return m_pruneTimer; }

Q_SIGNALS:
    // A history entry finished that was not announced before.
    void announce(const QString& text);
    void reconnectingChanged();

private:
    void onRecorderChanged();

    HistoryRecorder& m_recorder;
    SignalingView& m_signaling;
    SessionView& m_session;
    QTimer m_pruneTimer;
    std::optional<QString> m_lastAnnounced;
    bool m_reconnecting = false;
};

} // namespace corvana
