/*
 * Words what the approval dialog says about a requester, from the connection history and the
 * address book. Both lists may still be loading or have failed, so their status is checked before
 * their value is read.
 */
#include "requester_summary.h"

namespace corvana::RequesterSummary {

QString previousCount(int count) {
    return QStringLiteral("Connected %1 time%2 before").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString previousConnectionLine(const RecordList<HistoryEntry>& history, const QString& requesterId) {
    switch (history.status()) {
    case RecordList<HistoryEntry>::Status::failed:
        return QStringLiteral("Previous connection count unavailable");
    case RecordList<HistoryEntry>::Status::loading:
        return QStringLiteral("Checking previous connections…");
    case RecordList<HistoryEntry>::Status::available:
        break;
    }
    // The other two statuses have returned above, so the value is read only from an available
    // list. A count of 0 never reaches previousCount().
    const int count = previousConnectionCount(*history.value(), requesterId);
    return count > 0 ? previousCount(count) : QStringLiteral("First time seen");
}

QString savedAlias(const RecordList<SavedDevice>& devices, const QString& requesterId) {
    if (!devices.isAvailable()) return {};
    // The list is searched in its stored order, so with duplicate IDs the earlier device's alias
    // wins.
    for (const SavedDevice& device : *devices.value()) {
        if (device.peerId() == requesterId) return device.alias();
    }
    return {};
}

} // namespace corvana::RequesterSummary
