#include "file_dialog_requests.h"

#include <QDir>
#include <QStandardPaths>

#include <stdexcept>

namespace corvana {

FileDialogRequests::~FileDialogRequests() { cancelAll(); }

QStringList FileDialogRequests::nameFilters(const std::vector<FileTypeGroup>& types) {
    QStringList out;
    for (const FileTypeGroup& group : types) {
        QStringList patterns;
        for (const QString& extension : group.extensions) patterns << QStringLiteral("*.") + extension;
        out << QStringLiteral("%1 (%2)").arg(group.label, patterns.join(QLatin1Char(' ')));
    }
    return out;
}

QUrl FileDialogRequests::startFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    return QUrl::fromLocalFile(folder);
}

bool FileDialogRequests::hasHost(const char* signal) const { return receivers(signal) > 0; }

Completion<std::optional<QString>> FileDialogRequests::start(int& id) {
    id = ++m_nextId;
    Completion<std::optional<QString>> done;
    m_pending.emplace(id, done);
    return done;
}

QCoro::Task<std::optional<QString>> FileDialogRequests::saveLocation(QString suggestedName,
                                                                     std::vector<FileTypeGroup> acceptedTypes) {
    if (!hasHost(SIGNAL(saveRequested(int, QUrl, QUrl, QStringList))))
        throw std::runtime_error("No file dialog is available");
    int id = 0;
    const Completion<std::optional<QString>> done = start(id);
    const QStringList filters = nameFilters(acceptedTypes);
    const QUrl folder = startFolder();
    Q_EMIT saveRequested(id, folder, QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(suggestedName)), filters);
    std::optional<QString> path = co_await done;
    co_return path;
}

QCoro::Task<std::optional<QString>> FileDialogRequests::openFile(std::vector<FileTypeGroup> acceptedTypes) {
    if (!hasHost(SIGNAL(openRequested(int, QUrl, QStringList)))) throw std::runtime_error("No file dialog is available");
    int id = 0;
    const Completion<std::optional<QString>> done = start(id);
    const QStringList filters = nameFilters(acceptedTypes);
    Q_EMIT openRequested(id, startFolder(), filters);
    std::optional<QString> path = co_await done;
    co_return path;
}

void FileDialogRequests::answer(int id, const QUrl& file) {
    const auto found = m_pending.find(id);
    if (found == m_pending.end()) return;
    Completion<std::optional<QString>> done = found->second;
    m_pending.erase(found);
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    if (path.isEmpty()) done.resolve(std::nullopt);
    else done.resolve(path);
}

void FileDialogRequests::cancelAll() {
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& [id, done] : pending) done.resolve(std::nullopt);
}

} // namespace corvana
