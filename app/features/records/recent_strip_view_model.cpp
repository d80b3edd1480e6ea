#include "recent_strip_view_model.h"

#include "connection_gate.h"
#include "history_list_rules.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "providers/records_entries.h"
#include "recent_view_model.h"
#include "services/records/record_lists.h"

namespace corvana {


RecentStripViewModel::RecentStripViewModel(RecordsEntries& records, ConnectionGate* gate, QObject* parent)
    : QObject(parent), m_records(records), m_gate(gate) {
    connect(&m_records.historyList(), &HistoryList::changed, this, &RecentStripViewModel::rebuild);
    if (m_gate) connect(m_gate, &ConnectionGate::changed, this, &RecentStripViewModel::canConnectChanged);
    rebuild();
}

QString RecentStripViewModel::status() const {
    return RecentViewModel::statusName(m_records.historyList().state().status());
}

QString RecentStripViewModel::message() const {
    const QString current = status();
    if (current == QStringLiteral("error")) return RecentViewModel::loadError;
    if (current == QStringLiteral("data") && m_devices.rowCount() == 0) return RecentViewModel::noHistoryText;
    return {};
}

bool RecentStripViewModel::canConnect() const { return m_gate && m_gate->available(); }

void RecentStripViewModel::retry() {
    detach(m_records.invalidateLocalDatabase(), lcRecords(), "Reopening the local database");
}

void RecentStripViewModel::rebuild() {
    const auto entries = m_records.historyList().state().value().value_or(std::vector<HistoryEntry>());
    std::vector<HistoryRow> rows;
    for (const HistoryEntry& entry : HistoryListRules::recentDevices(entries, shownDevices)) {
        rows.push_back(HistoryRow{entry, std::nullopt});
    }
    m_devices.setRows(std::move(rows));
    Q_EMIT listChanged();
}

} // namespace corvana
