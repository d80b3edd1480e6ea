#include "history_list_rules.h"

#include "models/device_id.h"
#include "models/record_format.h"

#include <QSet>

namespace corvana {

QString historyFilterName(HistoryFilter filter) {
    switch (filter) {
    case HistoryFilter::outgoing:
        return QStringLiteral("outgoing");
    case HistoryFilter::incoming:
        return QStringLiteral("incoming");
    case HistoryFilter::failed:
        return QStringLiteral("failed");
    case HistoryFilter::all:
        break;
    }
    return QStringLiteral("all");
}

std::optional<HistoryFilter> historyFilterFromName(const QString& name) {
    for (HistoryFilter filter : {HistoryFilter::all, HistoryFilter::outgoing, HistoryFilter::incoming, HistoryFilter::failed}) {
        if (historyFilterName(filter) == name) return filter;
    }
    return std::nullopt;
}

namespace HistoryListRules {

bool passesFilter(const HistoryEntry& entry, HistoryFilter filter) {
    switch (filter) {
    case HistoryFilter::outgoing:
        return entry.direction() == SessionDirection::outgoing;
    case HistoryFilter::incoming:
        return entry.direction() == SessionDirection::incoming;
    case HistoryFilter::failed:
        return entry.outcome() != SessionOutcome::completed;
    case HistoryFilter::all:
        break;
    }
    return true;
}

bool matches(const HistoryEntry& entry, const QString& searchText) {
    const QString query = searchText.toLower().trimmed();
    if (query.isEmpty()) return true;
    if (entry.alias().value_or(QString()).toLower().contains(query)) return true;
    const QString digits = DeviceId::digits(query);
    if (!digits.isEmpty()) return entry.peerId().contains(digits);
    return entry.peerId().contains(query);
}

std::vector<HistoryRow> rows(const std::vector<HistoryEntry>& entries, HistoryFilter filter,
                             const QString& searchText, const QDateTime& now) {
    std::vector<HistoryRow> out;
    std::optional<QString> previousDay;
    for (const HistoryEntry& entry : entries) {
        if (!passesFilter(entry, filter) || !matches(entry, searchText)) continue;
        const QString day = RecordFormat::day(entry.startedAt(), now);
        std::optional<QString> heading;
        if (day != previousDay) heading = day;
        previousDay = day;
        out.push_back(HistoryRow{entry, heading});
    }
    return out;
}

std::vector<HistoryEntry> recentDevices(const std::vector<HistoryEntry>& entries, int limit) {
    std::vector<HistoryEntry> out;
    QSet<QString> seen;
    for (const HistoryEntry& entry : entries) {
        if (int(out.size()) >= limit) break;
        if (seen.contains(entry.peerId())) continue;
        seen.insert(entry.peerId());
        out.push_back(entry);
    }
    return out;
}

} // namespace HistoryListRules

} // namespace corvana
