#include "saved_device_list_model.h"

#include "models/device_id.h"
#include "record_texts.h"

namespace corvana {

int SavedDeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_devices.size());
}

QVariant SavedDeviceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_devices.size())) return {};
    const SavedDevice& device = m_devices[std::size_t(index.row())];
    switch (role) {
    case KeyRole:
        return device.key();
    case PeerIdRole:
        return device.peerId();
    case FormattedIdRole:
        return DeviceId::format(device.peerId());
    case Qt::DisplayRole:
    case AliasRole:
        return device.alias();
    case NotesRole:
        return device.notes();
    case GroupRole:
        return device.group();
    case FavoriteRole:
        return device.favorite();
    case LastConnectedRole:
        return RecordTexts::lastConnectedLine(device);
    default:
        return {};
    }
}

QHash<int, QByteArray> SavedDeviceListModel::roleNames() const {
    return {{KeyRole, "key"},         {PeerIdRole, "peerId"}, {FormattedIdRole, "formattedId"},
            {AliasRole, "alias"},     {NotesRole, "notes"},   {GroupRole, "group"},
            {FavoriteRole, "favorite"}, {LastConnectedRole, "lastConnected"}};
}

void SavedDeviceListModel::setDevices(std::vector<SavedDevice> devices) {
    beginResetModel();
    m_devices = std::move(devices);
    endResetModel();
}

} // namespace corvana
