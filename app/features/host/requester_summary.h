#pragma once

#include "models/connection_history.h"
#include "models/saved_device.h"
#include "services/records/record_watch.h"

#include <QString>

namespace corvana::RequesterSummary {

// "Connected 1 time before", "Connected 3 times before".
QString previousCount(int count);

// The approval dialog's previous-connection line: unavailable when the history failed to
// load, a checking note while it loads, else the count of earlier connections with this device
// that completed or stayed up for at least a second ("First time seen" for none).
QString previousConnectionLine(const RecordList<HistoryEntry>& history, const QString& requesterId);

// The alias of the first saved device with the requester's ID, once the address book has
// loaded; empty otherwise.
QString savedAlias(const RecordList<SavedDevice>& devices, const QString& requesterId);

} // namespace corvana::RequesterSummary
