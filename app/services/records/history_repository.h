#pragma once

#include "models/connection_history.h"
#include "services/records/record_watch.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace corvana {

class LocalDatabase;

// History entries in the local database, under "history:" + serverKey + ":" + id. Every change
// runs inside one queued database write.
class HistoryRepository {
public:
    using Clock = std::function<UtcInstant()>;

    explicit HistoryRepository(LocalDatabase& db, Clock now = &UtcInstant::now) : m_db(db), m_now(std::move(now)) {}

    // Every entry, or those of one scope, newest first. One invalid record fails the call.
    std::vector<HistoryEntry> list(const std::optional<QString>& serverKey = std::nullopt) const;
    RecordWatch watch(const QString& serverKey, std::function<void(const RecordList<HistoryEntry>&)> listener);

    QCoro::Task<> record(const HistoryEntry& entry);
    QCoro::Task<> remove(const HistoryEntry& entry);
    // Gives every entry of that device in that scope the trimmed alias (none when empty).
    // Throws FormatError "Alias is too long" past 80 characters.
    QCoro::Task<> rename(const QString& serverKey, const QString& peerId, const QString& alias);
    // Removes every entry of every scope, then compacts the database.
    QCoro::Task<> clear();
    // None keeps everything; 30 or 90 removes entries of every scope that started more than that
    // many 24-hour days ago. Anything else throws std::invalid_argument.
    QCoro::Task<> prune(std::optional<int> retentionDays);

private:
    QCoro::Task<> recordStep(HistoryEntry entry);
    QCoro::Task<> renameStep(QString serverKey, QString peerId, std::optional<QString> alias);
    QCoro::Task<> clearStep();
    QCoro::Task<> pruneStep(int days);
    // A finished task: done for no error, else failed with it.
    static QCoro::Task<> failed(std::exception_ptr error);

    LocalDatabase& m_db;
    Clock m_now;
};

} // namespace corvana
