#include "recent_view_model.h"

#include "connection_gate.h"
#include "models/device_id.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "providers/records_entries.h"
#include "record_texts.h"
#include "reported_change.h"
#include "services/records/address_book_repository.h"
#include "services/records/history_repository.h"
#include "services/records/record_lists.h"

namespace corvana {


RecentViewModel::RecentViewModel(RecordsEntries& records, ConnectionGate* gate, Clock now, QObject* parent)
    : QObject(parent), m_records(records), m_gate(gate), m_now(std::move(now)) {
    m_midnight.setSingleShot(true);
    connect(&m_midnight, &QTimer::timeout, this, &RecentViewModel::rebuild);
    connect(&m_records.historyList(), &HistoryList::changed, this, &RecentViewModel::rebuild);
    if (m_gate) connect(m_gate, &ConnectionGate::changed, this, &RecentViewModel::canConnectChanged);
    rebuild();
}

void RecentViewModel::setSearchText(const QString& text) {
    if (text == m_searchText) return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    rebuild();
}

void RecentViewModel::setFilter(const QString& name) {
    const std::optional<HistoryFilter> filter = historyFilterFromName(name);
    if (!filter || *filter == m_filter) return;
    m_filter = *filter;
    Q_EMIT filterChanged();
    rebuild();
}

QString RecentViewModel::statusName(HistoryListStatus status) {
    switch (status) {
    case HistoryListStatus::loading:
        return QStringLiteral("loading");
    case HistoryListStatus::failed:
        return QStringLiteral("error");
    case HistoryListStatus::available:
        break;
    }
    return QStringLiteral("data");
}

QString RecentViewModel::status() const { return statusName(m_records.historyList().state().status()); }

QString RecentViewModel::emptyState() const {
    if (status() != QStringLiteral("data") || m_rows.rowCount() > 0) return {};
    return currentEntries().empty() ? QStringLiteral("noHistory") : QStringLiteral("noMatches");
}

QString RecentViewModel::emptyText() const {
    const QString state = emptyState();
    if (state == QStringLiteral("noHistory")) return noHistoryText;
    if (state == QStringLiteral("noMatches")) return noMatchesText;
    if (status() == QStringLiteral("error")) return loadError;
    return {};
}

QString RecentViewModel::emptyAction() const {
    const QString state = emptyState();
    if (state == QStringLiteral("noHistory")) return QStringLiteral("Connect");
    if (state == QStringLiteral("noMatches")) return QStringLiteral("Reset filters");
    if (status() == QStringLiteral("error")) return QStringLiteral("Retry now");
    return {};
}

bool RecentViewModel::canConnect() const { return m_gate && m_gate->available(); }

std::vector<HistoryEntry> RecentViewModel::currentEntries() const {
    return m_records.historyList().state().value().value_or(std::vector<HistoryEntry>());
}

std::optional<HistoryEntry> RecentViewModel::findEntry(const QString& entryId) const {
    for (const HistoryEntry& entry : currentEntries()) {
        if (entry.id() == entryId) return entry;
    }
    return std::nullopt;
}

void RecentViewModel::rebuild() {
    m_rows.setRows(HistoryListRules::rows(currentEntries(), m_filter, m_searchText, m_now()));
    Q_EMIT listChanged();
    scheduleMidnight();
}

void RecentViewModel::scheduleMidnight() {
    const QDateTime now = m_now().toLocalTime();
    const QDateTime next = now.date().addDays(1).startOfDay();
    // A second past midnight, so the new day has surely begun when the headings are redone.
    m_midnight.start(int(std::max<qint64>(1000, now.msecsTo(next) + 1000)));
}

void RecentViewModel::resetFilters() {
    setSearchText(QString());
    setFilter(historyFilterName(HistoryFilter::all));
}

void RecentViewModel::retry() {
    detach(m_records.invalidateLocalDatabase(), lcRecords(), "Reopening the local database");
}

QString RecentViewModel::aliasOf(const QString& entryId) const {
    const std::optional<HistoryEntry> entry = findEntry(entryId);
    return entry ? entry->alias().value_or(QString()) : QString();
}

void RecentViewModel::runChange(QCoro::Task<> change, const char* what, QString success) {
    runReportedChange(std::move(change), this, [this](const QString& text) { Q_EMIT notice(text); }, what,
                      std::move(success));
}

void RecentViewModel::clearHistory() { runChange(clearStep(), "Clearing the history"); }

void RecentViewModel::rename(const QString& entryId, const QString& alias) {
    const std::optional<HistoryEntry> entry = findEntry(entryId);
    if (!entry) return;
    runChange(renameStep(*entry, alias), "Renaming a device in the history");
}

void RecentViewModel::addToAddressBook(const QString& entryId) {
    const std::optional<HistoryEntry> entry = findEntry(entryId);
    if (!entry) return;
    runChange(addStep(*entry), "Saving a device from the history", RecordTexts::deviceSaved);
}

void RecentViewModel::removeEntry(const QString& entryId) {
    const std::optional<HistoryEntry> entry = findEntry(entryId);
    if (!entry) return;
    runChange(removeStep(*entry), "Removing a history entry");
}

QCoro::Task<> RecentViewModel::clearStep() {
    HistoryRepository* repository = co_await m_records.historyRepository();
    co_await repository->clear();
}

QCoro::Task<> RecentViewModel::renameStep(HistoryEntry entry, QString alias) {
    HistoryRepository* repository = co_await m_records.historyRepository();
    co_await repository->rename(entry.serverKey(), entry.peerId(), alias);
}

namespace {

// The device "Add to Address Book" saves: named like the card, never connected.
SavedDevice deviceFromEntry(const HistoryEntry& entry) {
    QString alias = entry.alias().value_or(QString());
    if (alias.isEmpty()) alias = DeviceId::format(entry.peerId());
    return SavedDevice(entry.peerId(), entry.serverKey(), alias);
}

bool isSaved(const std::vector<SavedDevice>& devices, const QString& peerId) {
    for (const SavedDevice& device : devices) {
        if (device.peerId() == peerId) return true;
    }
    return false;
}

} // namespace

QCoro::Task<> RecentViewModel::addStep(HistoryEntry entry) {
    AddressBookRepository* repository = co_await m_records.addressBookRepository();
    // An existing entry keeps its own name, notes and favourite mark.
    if (isSaved(repository->list(entry.serverKey()), entry.peerId())) co_return;
    const SavedDevice device = deviceFromEntry(entry);
    co_await repository->save(device);
}

QCoro::Task<> RecentViewModel::removeStep(HistoryEntry entry) {
    HistoryRepository* repository = co_await m_records.historyRepository();
    co_await repository->remove(entry);
}

} // namespace corvana
