#pragma once

#include "platform/storage/file_dialogs.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvana {

// Moves address-book export files between the user's chosen paths and text.
class AddressBookFiles {
public:
    static inline const QString suggestedFileName = QStringLiteral("corvana-address-book.json");
    static constexpr qint64 importMaxBytes = 1048576;

    explicit AddressBookFiles(std::shared_ptr<FileDialogs> dialogs) : m_dialogs(std::move(dialogs)) {}

    static FileTypeGroup jsonType();

    // Asks where to save and writes `text` there as UTF-8. False when the user cancels.
    QCoro::Task<bool> exportText(const QString& text);
    // Asks for a file and returns its UTF-8 text; none when the user cancels. Throws FormatError
    // "Import exceeds 1 MiB" for a larger file.
    QCoro::Task<std::optional<QString>> selectImport();

private:
    static QCoro::Task<bool> exportStep(std::shared_ptr<FileDialogs> dialogs, QString text);
    static QCoro::Task<std::optional<QString>> importStep(std::shared_ptr<FileDialogs> dialogs);

    std::shared_ptr<FileDialogs> m_dialogs;
};

} // namespace corvana
