#include "history_row_list_model.h"

#include "models/device_id.h"
#include "record_texts.h"

namespace corvana {

int HistoryRowListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HistoryRowListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_rows.size())) return {};
    const HistoryRow& row = m_rows[std::size_t(index.row())];
    const HistoryEntry& entry = row.entry;
    switch (role) {
    case EntryIdRole:
        return entry.id();
    case PeerIdRole:
        return entry.peerId();
    case FormattedIdRole:
        return DeviceId::format(entry.peerId());
    case Qt::DisplayRole:
    case TitleRole:
        return RecordTexts::historyTitle(entry);
    case AliasRole:
        return entry.alias().value_or(QString());
    case DetailRole:
        return RecordTexts::historyDetail(entry);
    case DirectionRole:
        return enumName(entry.direction());
    case OutcomeRole:
        return enumName(entry.outcome());
    case OutcomeLabelRole:
        return RecordTexts::outcomeLabel(entry.outcome());
    case SucceededRole:
        return entry.outcome() == SessionOutcome::completed;
    case HeadingRole:
        return row.heading.value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryRowListModel::roleNames() const {
    return {{EntryIdRole, "entryId"},     {PeerIdRole, "peerId"},       {FormattedIdRole, "formattedId"},
            {TitleRole, "title"},         {AliasRole, "alias"},         {DetailRole, "detail"},
            {DirectionRole, "direction"}, {OutcomeRole, "outcome"},     {OutcomeLabelRole, "outcomeLabel"},
            {SucceededRole, "succeeded"}, {HeadingRole, "heading"}};
}

void HistoryRowListModel::setRows(std::vector<HistoryRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

} // namespace corvana
