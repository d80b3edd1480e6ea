#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace corvana {

class SignalingState;
struct SessionState;

// A short in-memory list of event names (signaling status, session phase, page changes),
// filtered by the UI log level. Only names are kept: never times, messages, IDs or values.
class UiEventLog : public QObject {
    Q_OBJECT
public:
    static constexpr int capacity = 50;

    using QObject::QObject;

    const QString& level() const { return m_level; }
    void setLevel(const QString& level);
    // Oldest first; a copy.
    QStringList events() const { return m_events; }

    void record(const QString& name, bool error = false, bool warning = false);

    // The three sources of events: "signaling." + status (a warning unless connected),
    // "session." + phase, and "page." + destination (kept only at level "info").
    void recordSignaling(const SignalingState& state);
    void recordSession(const SessionState& state);
    void recordPage(const QString& destination);

Q_SIGNALS:
    void changed();

private:
    QString m_level = QStringLiteral("warning");
    QStringList m_events;
};

} // namespace corvana
