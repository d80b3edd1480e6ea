#pragma once

#include "platform/async/completion.h"
#include "platform/storage/file_dialogs.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <map>

namespace corvana {

// The file dialogs of the window: each request goes out as a signal that the dialog host in
// QML answers with answer(). Without a host shown (no receiver), a request fails at once, as
// the records services expect of a missing dialog; a host that goes away cancels what it was
// asked.
class FileDialogRequests : public QObject, public FileDialogs {
    Q_OBJECT
public:
    explicit FileDialogRequests(QObject* parent = nullptr) : QObject(parent) {}
    ~FileDialogRequests() override;

    QCoro::Task<std::optional<QString>> saveLocation(QString suggestedName,
                                                     std::vector<FileTypeGroup> acceptedTypes) override;
    QCoro::Task<std::optional<QString>> openFile(std::vector<FileTypeGroup> acceptedTypes) override;

    // The chosen file of request `id`; an empty URL means cancelled.
    Q_INVOKABLE void answer(int id, const QUrl& file);
    // The host is going away: every open request is cancelled.
    Q_INVOKABLE void cancelAll();

    // "JSON files (*.json)" for each group, the form FileDialog's nameFilters take.
    static QStringList nameFilters(const std::vector<FileTypeGroup>& types);

Q_SIGNALS:
    // `suggestedFile`: the suggested name in the user's documents folder.
    void saveRequested(int id, const QUrl& folder, const QUrl& suggestedFile, const QStringList& nameFilters);
    void openRequested(int id, const QUrl& folder, const QStringList& nameFilters);

private:
    Completion<std::optional<QString>> start(int& id);
    bool hasHost(const char* signal) const;
    static QUrl startFolder();

    int m_nextId = 0;
    std::map<int, Completion<std::optional<QString>>> m_pending;
};

} // namespace corvana
