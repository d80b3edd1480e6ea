#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace corvana {

// One group of accepted file types in a file dialog.
struct FileTypeGroup {
    QString label;
    QStringList extensions;
    QStringList uniformTypeIdentifiers; // macOS
};

// The platform's file open and save dialogs. Cancelling gives no path.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    virtual QCoro::Task<std::optional<QString>> saveLocation(QString suggestedName,
                                                             std::vector<FileTypeGroup> acceptedTypes) = 0;
    virtual QCoro::Task<std::optional<QString>> openFile(std::vector<FileTypeGroup> acceptedTypes) = 0;
};

} // namespace corvana
