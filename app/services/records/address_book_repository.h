#pragma once

#include "models/saved_device.h"
#include "services/records/record_watch.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <vector>

namespace corvana {

class LocalDatabase;

// Saved devices in the local database, under "device:" + serverKey + ":" + peerId. Every
// change runs inside one queued database write.
class AddressBookRepository {
public:
    static constexpr qsizetype importMaxBytes = 1048576;
    static constexpr int importMaxDevices = 1000;

    explicit AddressBookRepository(LocalDatabase& db) : m_db(db) {}

    // Every device, or those of one scope, in ascending record-key order. One invalid record
    // fails the whole call.
    std::vector<SavedDevice> list(const std::optional<QString>& serverKey = std::nullopt) const;
    RecordWatch watch(const QString& serverKey, std::function<void(const RecordList<SavedDevice>&)> listener);

    QCoro::Task<> save(const SavedDevice& device);
    QCoro::Task<> remove(const SavedDevice& device);
    // Sets the last-connected time of the saved device with that ID in that scope, if any.
    QCoro::Task<> markConnected(const QString& serverKey, const QString& peerId, UtcInstant startedAt);
    // Removes every saved device of every scope, then compacts the database.
    QCoro::Task<> clear();

    // The export file of one scope: two-space indentation, no trailing newline.
    QString exportJson(const QString& serverKey) const;
    // Reads an export file into `serverKey`'s scope, all or nothing. Returns the number of
    // distinct device IDs imported.
    QCoro::Task<int> importJson(const QString& text, const QString& serverKey);

private:
    QCoro::Task<> saveStep(SavedDevice device);
    QCoro::Task<> markConnectedStep(QString serverKey, QString peerId, UtcInstant startedAt);
    QCoro::Task<> clearStep();
    static std::vector<SavedDevice> parseImport(const QString& text, const QString& serverKey);
    static QCoro::Task<int> failedImport(std::exception_ptr error);
    QCoro::Task<int> importStep(std::vector<SavedDevice> devices);

    LocalDatabase& m_db;
};

} // namespace corvana
