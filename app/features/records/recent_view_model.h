#pragma once

#include "history_list_rules.h"
#include "history_row_list_model.h"
#include "services/records/record_lists.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvana {

using HistoryListStatus = RecordList<HistoryEntry>::Status;

class ConnectionGate;
class RecordsEntries;

// The Recent screen: the current scope's history filtered by direction/failure and search,
// newest first under day headings, its loading/error/empty states and one operation per user
// action. Notices go out through notice(); confirmations and the rename prompt are the view's.
class RecentViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // "all", "outgoing", "incoming" or "failed".
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    // "loading", "error" or "data".
    Q_PROPERTY(QString status READ status NOTIFY listChanged)
    // "" while cards are shown, "noHistory" when the scope has none, "noMatches" otherwise.
    Q_PROPERTY(QString emptyState READ emptyState NOTIFY listChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY listChanged)
    Q_PROPERTY(QString emptyAction READ emptyAction NOTIFY listChanged)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    Q_PROPERTY(bool canConnect READ canConnect NOTIFY canConnectChanged)
public:
    using Clock = std::function<QDateTime()>;

    static inline const QString loadError =
        QStringLiteral("History could not be loaded. Check local storage and try again.");
    static inline const QString noHistoryText = QStringLiteral("Your previous connections will appear here.");
    static inline const QString noMatchesText = QStringLiteral("No devices match your search.");
    static inline const QString clearTitle = QStringLiteral("Clear history");
    static inline const QString clearMessage =
        QStringLiteral("Remove all local connection history for every server? Saved devices will remain.");

    RecentViewModel(RecordsEntries& records, ConnectionGate* gate, Clock now = &QDateTime::currentDateTime,
                    QObject* parent = nullptr);

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QString filter() const { return historyFilterName(m_filter); }
    // "Tapping the selected chip keeps it": an unknown name changes nothing either.
    void setFilter(const QString& name);
    QString status() const;
    // "loading", "error" or "data": the history list's status as the screens name it.
    static QString statusName(HistoryListStatus status);
    QString emptyState() const;
    QString emptyText() const;
    QString emptyAction() const;
    QObject* rows() { return &m_rows; }
    const HistoryRowListModel& rowModel() const { return m_rows; }
    bool canConnect() const;

    // "Reset filters": empty search, filter back to all.
    Q_INVOKABLE void resetFilters();
    Q_INVOKABLE void retry();
    // After the "Clear history" confirmation: every server's history goes.
    Q_INVOKABLE void clearHistory();
    // The rename dialog's text (empty removes the alias) for every entry of that device.
    Q_INVOKABLE void rename(const QString& entryId, const QString& alias);
    Q_INVOKABLE void addToAddressBook(const QString& entryId);
    Q_INVOKABLE void removeEntry(const QString& entryId);
    // The alias the rename dialog starts with (empty when absent).
    Q_INVOKABLE QString aliasOf(const QString& entryId) const;

Q_SIGNALS:
    void searchTextChanged();
    void filterChanged();
    void listChanged();
    void canConnectChanged();
    void notice(const QString& text);

private:
    std::vector<HistoryEntry> currentEntries() const;
    std::optional<HistoryEntry> findEntry(const QString& entryId) const;
    void rebuild();
    void scheduleMidnight();
    void runChange(QCoro::Task<> change, const char* what, QString success = QString());
    QCoro::Task<> clearStep();
    QCoro::Task<> renameStep(HistoryEntry entry, QString alias);
    QCoro::Task<> addStep(HistoryEntry entry);
    QCoro::Task<> removeStep(HistoryEntry entry);

    RecordsEntries& m_records;
    ConnectionGate* m_gate;
    Clock m_now;
    QString m_searchText;
    HistoryFilter m_filter = HistoryFilter::all;
    HistoryRowListModel m_rows;
    // Headings say "Today" and "Yesterday", so they are worked out again after local midnight.
    QTimer m_midnight;
};

} // namespace corvana
