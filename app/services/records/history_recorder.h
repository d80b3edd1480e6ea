#pragma once

#include "models/connection_history.h"
#include "models/session_state.h"
#include "platform/async/serial_queue.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace corvana {

class AddressBookRepository;
class HistoryRepository;

// The outcome of a finished attempt, from the ending state's message and error flag.
SessionOutcome classifyOutcome(const QString& message, bool isError, bool reachedConnected);

// Watches session states and stream statistics and leaves one history entry per connection
// attempt, in either direction.
class HistoryRecorder : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        std::function<QCoro::Task<HistoryRepository*>()> historyRepository;
        std::function<QCoro::Task<AddressBookRepository*>()> addressBookRepository;
        // The kept days of history; none while preferences are not loaded.
        std::function<std::optional<int>()> retentionDays;
        std::function<UtcInstant()> now = &UtcInstant::now;
        // A monotonic clock in microseconds for the connected stopwatch.
        std::function<qint64()> steadyMicroseconds;
        std::function<QByteArray(int)> secureRandomBytes;
    };

    explicit HistoryRecorder(Dependencies dependencies, QObject* parent = nullptr);

    void observe(const SessionState& state, const QString& serverKey);
    // The relay flag of a statistics update: true relayed, false direct, none unknown.
    void observeRoute(std::optional<bool> relayed);
    QCoro::Task<> prune();

    std::chrono::microseconds connectedDuration() const;
    const std::optional<HistoryEntry>& lastEntry() const { return m_lastEntry; }
    bool hasAttempt() const { return m_attempt.has_value(); }
    // Completes when every history write queued so far has finished.
    QCoro::Task<> pendingWrites();
    void dispose();

Q_SIGNALS:
    // An attempt became connected, the last entry changed, or a write or pruning failed.
    void changed();

private:
    struct Attempt {
        QString id;
        SessionState state;
        QString serverKey;
        UtcInstant startedAt;
        std::optional<qint64> stopwatchStart;
        qint64 elapsedMicros = 0;
        ConnectionRoute route = ConnectionRoute::unknown;
        bool connected = false;
    };

    static bool isActive(const SessionState& state);
    void finish(Attempt attempt, const SessionState& ending);
    QCoro::Task<> writeStep(HistoryEntry entry, bool connected);
    QCoro::Task<> pruneStep();
    void notify();

    Dependencies m_deps;
    std::optional<Attempt> m_attempt;
    std::optional<HistoryEntry> m_lastEntry;
    SerialQueue m_writes;
    bool m_disposed = false;
};

} // namespace corvana
