#pragma once

#include "history_list_rules.h"

#include <QAbstractListModel>

#include <vector>

namespace corvana {

// History cards, one row per entry in the order given, each with the day heading it needs
// (empty when none).
class HistoryRowListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1, // the card's identity
        PeerIdRole,                     // nine digits
        FormattedIdRole,
        TitleRole,        // alias, or the grouped ID
        AliasRole,        // empty when absent
        DetailRole,       // "Outgoing · 2024-05-01 09:30 · 01:05 · Direct"
        DirectionRole,    // "outgoing" / "incoming"
        OutcomeRole,      // "completed", "declined", "failed", "wrongPassword"
        OutcomeLabelRole, // "Completed", "Declined", "Failed", "Wrong password"
        SucceededRole,    // success tone for completed, danger tone otherwise
        HeadingRole,      // "Today", "Yesterday", "Earlier" or empty
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(std::vector<HistoryRow> rows);
    const std::vector<HistoryRow>& rows() const { return m_rows; }

private:
    std::vector<HistoryRow> m_rows;
};

} // namespace corvana
