#pragma once

#include "models/screen_source.h"

#include <QAbstractListModel>

#include <vector>

namespace corvana {

// The monitor picker's entries. A thumbnail is shown only when its bytes decode to an image;
// a missing or undecodable one shows the monitor placeholder.
class ScreenSourceListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        HasThumbnailRole, // false: show the placeholder
        ThumbnailRole,    // a data URL an Image can load, empty without a thumbnail
    };

    explicit ScreenSourceListModel(std::vector<ScreenSource> sources = {}, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<ScreenSource>& sources() const { return m_sources; }

private:
    struct Entry {
        bool decodable;
        QString dataUrl;
    };

    std::vector<ScreenSource> m_sources;
    std::vector<Entry> m_entries;
};

} // namespace corvana
