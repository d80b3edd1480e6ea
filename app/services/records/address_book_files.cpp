#include "services/records/address_book_files.h"

#include "platform/storage/private_files.h"

#include "models/format_error.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <stdexcept>

namespace corvana {

FileTypeGroup AddressBookFiles::jsonType() {
    return FileTypeGroup{QStringLiteral("JSON"), {QStringLiteral("json")}, {QStringLiteral("public.json")}};
}

namespace {
std::vector<FileTypeGroup> jsonTypes() {
    std::vector<FileTypeGroup> types;
    types.push_back(AddressBookFiles::jsonType());
    return types;
}
} // namespace

QCoro::Task<bool> AddressBookFiles::exportText(const QString& text) { return exportStep(m_dialogs, text); }

QCoro::Task<std::optional<QString>> AddressBookFiles::selectImport() { return importStep(m_dialogs); }

QCoro::Task<bool> AddressBookFiles::exportStep(std::shared_ptr<FileDialogs> dialogs, QString text) {
    const std::optional<QString> path = co_await dialogs->saveLocation(suggestedFileName, jsonTypes());
    if (!path) co_return false;
    // Replaced as a whole, so a failure never leaves a half-written file in place of the old one.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error(QStringLiteral("Could not write %1: %2").arg(*path, file.errorString()).toStdString());
    }
    // The list names the user's devices: not for other local users.
    file.setPermissions(ownerOnlyFile);
    file.write(text.toUtf8());
    if (!file.commit()) {
        throw std::runtime_error(QStringLiteral("Could not write %1: %2").arg(*path, file.errorString()).toStdString());
    }
    co_return true;
}

QCoro::Task<std::optional<QString>> AddressBookFiles::importStep(std::shared_ptr<FileDialogs> dialogs) {
    const std::optional<QString> path = co_await dialogs->openFile(jsonTypes());
    if (!path) co_return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(QStringLiteral("Could not read %1: %2").arg(*path, file.errorString()).toStdString());
    }
    // Read one byte past the limit rather than trusting the size, which may change meanwhile.
    const QByteArray bytes = file.read(importMaxBytes + 1);
    if (bytes.size() > importMaxBytes) throw FormatError(QStringLiteral("Import exceeds 1 MiB"));
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw FormatError(QStringLiteral("Invalid address book file"));
    co_return text;
}

} // namespace corvana
