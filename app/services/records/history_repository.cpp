/*
 * Keeps history entries as JSON records in the local database and lists, renames and expires them.
 * Changes go through m_db.write, and their steps list the entries only when they run, so a rename
 * or prune works on what is stored at its turn rather than at the time of the call. Rejected
 * arguments come back as failed tasks, which callers meet when they await.
 */
#include "services/records/history_repository.h"

#include "models/format_error.h"
#include "services/records/local_database.h"

#include <algorithm>
#include <stdexcept>

namespace corvana {

std::vector<HistoryEntry> HistoryRepository::list(const std::optional<QString>& serverKey) const {
    // The closing colon keeps scope "a" from also matching the entries of scope "ab".
    const QString prefix =
        serverKey ? QStringLiteral("history:") + *serverKey + QLatin1Char(':') : QStringLiteral("history:");
    std::vector<HistoryEntry> entries;
    for (const Record& record : m_db.records(prefix)) entries.push_back(HistoryEntry::fromJson(record));
    // Being stable, the sort leaves entries with the same start time in the order the database
    // returned them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.startedAt() > b.startedAt(); });
    return entries;
}

// The watched prefix spans all scopes, while the listing handed over is limited to serverKey.
RecordWatch HistoryRepository::watch(const QString& serverKey,
                                     std::function<void(const RecordList<HistoryEntry>&)> listener) {
    return watchRecords<HistoryEntry>(
        m_db, QStringLiteral("history:"), [this, serverKey] { return list(serverKey); }, std::move(listener));
}

// Public operations queue a private step; the steps are coroutines that take their arguments
// by value and never capture them in a coroutine lambda.
QCoro::Task<> HistoryRepository::record(const HistoryEntry& entry) {
    return m_db.write([this, entry] { return recordStep(entry); });
}

QCoro::Task<> HistoryRepository::recordStep(HistoryEntry entry) {
    // The round trip through JSON applies the reader's checks before anything is stored. An entry
    // that fromJson rejects fails here instead of making later calls to list fail.
    const HistoryEntry checked = HistoryEntry::fromJson(entry.toJson());
    co_await m_db.put(checked.recordKey(), checked.toJson());
}

QCoro::Task<> HistoryRepository::remove(const HistoryEntry& entry) {
    QStringList keys;
    keys << entry.recordKey();
    return m_db.write([this, keys] { return m_db.remove(keys); });
}

QCoro::Task<> HistoryRepository::rename(const QString& serverKey, const QString& peerId, const QString& alias) {
    const QString trimmed = alias.trimmed();
    if (trimmed.size() > HistoryEntry::aliasMaxLength) {
        return failed(std::make_exception_ptr(FormatError(QStringLiteral("Alias is too long"))));
    }
    // An alias of nothing but spaces is empty after trimming and so removes the name.
    const std::optional<QString> newAlias = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    return m_db.write([this, serverKey, peerId, newAlias] { return renameStep(serverKey, peerId, newAlias); });
}

// The renamed entries go out in a single putAll, so they change together or not at all. Without a
// match the batch is empty and nothing is written.
QCoro::Task<> HistoryRepository::renameStep(QString serverKey, QString peerId, std::optional<QString> alias) {
    LocalDatabase::Entries entries;
    for (const HistoryEntry& entry : list(serverKey)) {
        if (entry.peerId() != peerId) continue;
        const HistoryEntry renamed = entry.renamed(alias);
        entries.emplace_back(renamed.recordKey(), renamed.toJson());
    }
    co_await m_db.putAll(std::move(entries));
}

QCoro::Task<> HistoryRepository::clear() {
    return m_db.write([this] { return clearStep(); });
}

QCoro::Task<> HistoryRepository::clearStep() {
    QStringList keys;
    for (const HistoryEntry& entry : list()) keys << entry.recordKey();
    co_await m_db.remove(keys);
    // Removing only appends deletion frames; it is the compaction that takes the old entries out
    // of the data file.
    co_await m_db.compact();
}

QCoro::Task<> HistoryRepository::prune(std::optional<int> retentionDays) {
    if (!retentionDays) return failed(nullptr);
    if (*retentionDays != 30 && *retentionDays != 90) {
        return failed(std::make_exception_ptr(
            std::invalid_argument("Invalid argument (retentionDays): must be none, 30 or 90")));
    }
    const int days = *retentionDays;
    return m_db.write([this, days] { return pruneStep(days); });
}

QCoro::Task<> HistoryRepository::pruneStep(int days) {
    // The cast comes first because 30 days are 2,592,000,000,000 microseconds, far beyond a 32-bit
    // int. An entry that started exactly at the cutoff is kept.
    const UtcInstant cutoff = m_now().plusMicroseconds(-qint64(days) * 24 * 3600 * 1000000);
    QStringList keys;
    for (const HistoryEntry& entry : list()) {
        if (entry.startedAt() < cutoff) keys << entry.recordKey();
    }
    // The recorder prunes after each entry it writes, so the usual case of nothing expired must
    // not cost a compaction.
    if (keys.isEmpty()) co_return;
    co_await m_db.remove(keys);
    co_await m_db.compact();
}

// As a coroutine it stores the rethrown exception in the task, so the call itself does not throw.
QCoro::Task<> HistoryRepository::failed(std::exception_ptr error) {
    if (error) std::rethrow_exception(error);
    co_return;
}

} // namespace corvana
