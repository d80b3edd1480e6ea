#pragma once

#include "models/saved_device.h"

#include <QAbstractListModel>

#include <vector>

namespace corvana {

// The Address Book's cards, one row per saved device, in the order the screen chose.
class SavedDeviceListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1, // serverKey:peerId, the card's identity
        PeerIdRole,                 // nine digits
        FormattedIdRole,            // "123 456 789"
        AliasRole,
        NotesRole,
        GroupRole,
        FavoriteRole,
        LastConnectedRole, // "Last connected: 2024-05-01" or "Never connected"
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setDevices(std::vector<SavedDevice> devices);
    const std::vector<SavedDevice>& devices() const { return m_devices; }

private:
    std::vector<SavedDevice> m_devices;
};

} // namespace corvana
