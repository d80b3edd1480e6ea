#pragma once

#include "models/connection_history.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace corvana {

// The chips above the Recent list; the screen starts with `all`.
enum class HistoryFilter { all, outgoing, incoming, failed };

QString historyFilterName(HistoryFilter filter);
std::optional<HistoryFilter> historyFilterFromName(const QString& name);

// One line of the Recent list: an entry, preceded by a day heading when its day differs from
// the entry shown above it.
struct HistoryRow {
    HistoryEntry entry;
    std::optional<QString> heading;
};

namespace HistoryListRules {

bool passesFilter(const HistoryEntry& entry, HistoryFilter filter);
// The alias (empty when absent) is searched for the query; a query with digits also matches an
// ID holding those digits in a row, one without digits an ID holding the query as typed.
bool matches(const HistoryEntry& entry, const QString& searchText);

// The entries kept by the filter and the search, in the list's order (newest first), each with
// the day heading it needs. Days are measured against local midnights of `now`.
std::vector<HistoryRow> rows(const std::vector<HistoryEntry>& entries, HistoryFilter filter,
                             const QString& searchText, const QDateTime& now);

// The recent strip: walking the newest-first list, the first entry of each distinct device, at
// most `limit`. Declined and failed attempts count like any other.
std::vector<HistoryEntry> recentDevices(const std::vector<HistoryEntry>& entries, int limit = 2);

} // namespace HistoryListRules

} // namespace corvana
