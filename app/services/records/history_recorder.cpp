/*
 * Turns a stream of session states into one history entry per connection attempt. observe opens an
 * attempt on the first active state, refreshes it while it lasts and passes it to finish when the
 * session goes idle or another session id takes over. finish builds the entry at once and leaves
 * the slower repository work to a step on m_writes. Pruning and pendingWrites use the same queue,
 * so they take their turn behind the entries queued before them.
 */
#include "services/records/history_recorder.h"

#include "platform/logging/log_categories.h"

#include "services/records/address_book_repository.h"
#include "services/records/history_repository.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <exception>

namespace corvana {

namespace {

// The timer starts on the first call, so a single reading means nothing; only the difference
// between two readings does.
qint64 defaultSteadyMicros() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed() / 1000;
}

// count has to be a multiple of 4, because fillRange writes whole 32-bit words: 16 bytes are four
// words.
QByteArray defaultSecureRandom(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

} // namespace

// The order of the checks decides. A message with a known refusal phrase wins over both flags, so
// "declined" gives declined even when isError is set or the session never connected. Matching
// ignores case but relies on the English wording of the messages.
SessionOutcome classifyOutcome(const QString& message, bool isError, bool reachedConnected) {
    const QString text = message.toLower();
    if (text.contains(QStringLiteral("password is incorrect"))) return SessionOutcome::wrongPassword;
    if (text.contains(QStringLiteral("declined")) || text.contains(QStringLiteral("rejected")) ||
        text.contains(QStringLiteral("cancelled"))) {
        return SessionOutcome::declined;
    }
    if (isError || !reachedConnected) return SessionOutcome::failed;
    if (text.contains(QStringLiteral("offline")) || text.contains(QStringLiteral("lost")) ||
        text.contains(QStringLiteral("timed out"))) {
        return SessionOutcome::failed;
    }
    return SessionOutcome::completed;
}

HistoryRecorder::HistoryRecorder(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {
    if (!m_deps.now) m_deps.now = &UtcInstant::now;
    if (!m_deps.steadyMicroseconds) m_deps.steadyMicroseconds = &defaultSteadyMicros;
    if (!m_deps.secureRandomBytes) m_deps.secureRandomBytes = &defaultSecureRandom;
    if (!m_deps.retentionDays) m_deps.retentionDays = [] { return std::optional<int>(); };
}

// A disconnecting state is neither active nor idle, so observe leaves the attempt open and
// unchanged until the idle state arrives with the final message.
bool HistoryRecorder::isActive(const SessionState& state) {
    return state.sessionId && state.peerId && state.role && state.phase != SessionPhase::idle &&
           state.phase != SessionPhase::disconnecting;
}

void HistoryRecorder::observe(const SessionState& state, const QString& serverKey) {
    if (m_disposed) return;
    if (isActive(state)) {
        if (!m_attempt || m_attempt->state.sessionId != state.sessionId) {
            if (m_attempt) {
                // The attempt leaves m_attempt before finish runs, because finish emits changed
                // and a listener asking hasAttempt or connectedDuration must not find the ended
                // attempt still open.
                Attempt previous = std::move(*m_attempt);
                m_attempt.reset();
                SessionState superseding = SessionState::initial();
                // The error flag keeps classifyOutcome from counting a replaced session as
                // completed, even if it had connected.
                superseding.isError = true;
                finish(std::move(previous), superseding);
            }
            Attempt attempt;
            attempt.id = QString::fromLatin1(m_deps.secureRandomBytes(16).toHex());
            attempt.startedAt = m_deps.now();
            attempt.serverKey = serverKey;
            m_attempt = std::move(attempt);
        }
        // The latest active state is kept whole, since finish takes the peer and the role from it
        // and not from the idle state that ends the attempt.
        m_attempt->state = state;
        // Only the first connected state starts the stopwatch; coming back to this phase within
        // the same session neither restarts it nor notifies again.
        if (state.phase == SessionPhase::connected && !m_attempt->connected) {
            m_attempt->connected = true;
            m_attempt->stopwatchStart = m_deps.steadyMicroseconds();
            notify();
        }
        return;
    }
    if (state.phase == SessionPhase::idle && m_attempt) {
        Attempt attempt = std::move(*m_attempt);
        m_attempt.reset();
        finish(std::move(attempt), state);
    }
}

// An unknown flag keeps the last known route instead of clearing it.
void HistoryRecorder::observeRoute(std::optional<bool> relayed) {
    if (m_disposed || !m_attempt || !relayed) return;
    m_attempt->route = *relayed ? ConnectionRoute::relayed : ConnectionRoute::direct;
}

// While an attempt is open this is its running time, zero until it connects. Afterwards it is the
// last entry's duration, which has whole seconds only.
std::chrono::microseconds HistoryRecorder::connectedDuration() const {
    if (m_attempt) {
        if (!m_attempt->stopwatchStart) return std::chrono::microseconds(0);
        return std::chrono::microseconds(m_deps.steadyMicroseconds() - *m_attempt->stopwatchStart);
    }
    return std::chrono::seconds(m_lastEntry ? m_lastEntry->durationSeconds() : 0);
}

void HistoryRecorder::finish(Attempt attempt, const SessionState& ending) {
    if (attempt.stopwatchStart) attempt.elapsedMicros = m_deps.steadyMicroseconds() - *attempt.stopwatchStart;
    const SessionOutcome outcome = classifyOutcome(ending.message, ending.isError, attempt.connected);
    const SessionDirection direction = attempt.state.role == SessionRole::viewer
                                           ? SessionDirection::outgoing
                                           : SessionDirection::incoming;
    // Seconds are cut, not rounded: 59,999,999 microseconds are stored as 59. An attempt that
    // never connected keeps zero.
    HistoryEntry entry(attempt.id, attempt.state.peerId.value_or(QString()), attempt.serverKey, std::nullopt,
                       direction, attempt.startedAt, std::max<qint64>(0, attempt.elapsedMicros / 1000000),
                       attempt.route, outcome);
    m_lastEntry = entry;
    // Listeners see the new last entry before it is stored; a failed write notifies them a second
    // time.
    notify();
    const bool connected = attempt.connected;
    m_writes.enqueue([this, entry, connected] { return writeStep(entry, connected); });
}

// The steps depend on each other's order: the entry is recorded first, so a failure in marking the
// device or in pruning no longer costs the entry. Both arguments are copies held by the coroutine,
// which can outlive the call to finish.
QCoro::Task<> HistoryRecorder::writeStep(HistoryEntry entry, bool connected) {
    try {
        HistoryRepository* history = co_await m_deps.historyRepository();
        AddressBookRepository* addressBook = co_await m_deps.addressBookRepository();
        std::optional<QString> alias;
        try {
            for (const SavedDevice& device : addressBook->list(entry.serverKey())) {
                if (device.peerId() == entry.peerId()) {
                    alias = device.alias();
                    break;
                }
            }
        } catch (const std::exception&) {
            // An unreadable address book must not cost the user this history entry: it is
            // written without a name, and marking the device below reports the failure.
        }
        co_await history->record(entry.renamed(alias));
        if (connected) co_await addressBook->markConnected(entry.serverKey(), entry.peerId(), entry.startedAt());
        // The retention is asked for when the step runs, not when it was queued, so a setting
        // changed in between already counts.
        co_await history->prune(m_deps.retentionDays());
    } catch (...) {
        // Whatever failed (not only standard exceptions), listeners hear of it and the chain
        // goes on with the next step.
        qCWarning(lcRecords) << "a history entry could not be written";
        notify();
    }
}

QCoro::Task<> HistoryRecorder::prune() { return m_writes.enqueue([this] { return pruneStep(); }); }

QCoro::Task<> HistoryRecorder::pruneStep() {
    try {
        HistoryRepository* history = co_await m_deps.historyRepository();
        co_await history->prune(m_deps.retentionDays());
    } catch (...) {
        notify();
    }
}

// The empty step goes to the end of the queue, so its completion means that the steps before it
// are through.
QCoro::Task<> HistoryRecorder::pendingWrites() {
    return m_writes.enqueue([]() -> QCoro::Task<> { co_return; });
}

// Stops observing and signalling, but steps already queued still run. An attempt that is open at
// this point gets no entry.
void HistoryRecorder::dispose() { m_disposed = true; }

void HistoryRecorder::notify() {
    if (!m_disposed) Q_EMIT changed();
}

} // namespace corvana
