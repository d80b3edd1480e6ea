/*
 * Presents the monitors on offer as a flat list for the picker. The constructor tests each
 * thumbnail and turns the usable ones into data URLs, so data() only looks up finished values. The
 * sources are not changed after that, which keeps the two vectors in step.
 */
#include "screen_source_list_model.h"

#include <QImage>

namespace corvana {

namespace {

// Decoded once here, so an undecodable thumbnail never reaches the view as a broken image.
bool decodes(const std::optional<QByteArray>& bytes) {
    return bytes && !bytes->isEmpty() && !QImage::fromData(*bytes).isNull();
}

} // namespace

ScreenSourceListModel::ScreenSourceListModel(std::vector<ScreenSource> sources, QObject* parent)
    : QAbstractListModel(parent), m_sources(std::move(sources)) {
    for (const ScreenSource& source : m_sources) {
        const bool ok = decodes(source.thumbnail());
        QString url;
        if (ok) url = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(source.thumbnail()->toBase64());
        // One entry is added per source, decodable or not, so that the same row number indexes
        // both m_sources and m_entries.
        m_entries.push_back(Entry{ok, url});
    }
}

int ScreenSourceListModel::rowCount(const QModelIndex& parent) const {
    // In a flat list only the invisible root has rows; an item asked for its children answers 0.
    return parent.isValid() ? 0 : int(m_sources.size());
}

QVariant ScreenSourceListModel::data(const QModelIndex& index, int role) const {
    // With 2 sources, rows 0 and 1 pass and row 2 yields an empty QVariant.
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_sources.size())) return {};
    const std::size_t row = std::size_t(index.row());
    switch (role) {
    case IdRole:
        return m_sources[row].id();
    case Qt::DisplayRole:
    case NameRole:
        return m_sources[row].name();
    case HasThumbnailRole:
        return m_entries[row].decodable;
    case ThumbnailRole:
        return m_entries[row].dataUrl;
    default:
        return {};
    }
}

QHash<int, QByteArray> ScreenSourceListModel::roleNames() const {
    return {{IdRole, "sourceId"}, {NameRole, "name"}, {HasThumbnailRole, "hasThumbnail"}, {ThumbnailRole, "thumbnail"}};
}

} // namespace corvana
