/*
 * Keeps string values by key in one JSON object file, with nothing cached in memory: read, write
 * and remove work from a fresh load, and a change is saved by replacing the whole file. Because
 * write and remove load before they save, a file that cannot be opened or parsed makes them throw
 * and stays as it was.
 */
#include "file_credential_store.h"

#include "private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace corvana {

FileCredentialStore::FileCredentialStore(QString filePath) : m_filePath(std::move(filePath)) {}

QString FileCredentialStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/credentials.json");
}

QJsonObject FileCredentialStore::load() const {
    QFile file(m_filePath);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("credential file cannot be opened");
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) throw std::runtime_error("credential file is not a JSON object");
    return doc.object();
}

void FileCredentialStore::save(const QJsonObject& object) const {
    if (!makePrivateDirectory(QFileInfo(m_filePath).absolutePath())) {
        throw std::runtime_error("credential directory cannot be created");
    }
    // QSaveFile writes to a temporary file that commit renames over the target, so a failure
    // before that leaves the old credentials in place.
    QSaveFile out(m_filePath);
    if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("credential file cannot be written");
    // Restrict the new file before any secret is written into it.
    if (!out.setPermissions(ownerOnlyFile)) {
        out.cancelWriting();
        throw std::runtime_error("credential file permissions cannot be restricted");
    }
    // The result needs no test here: QSaveFile remembers a failed write, and commit then returns
    // false.
    out.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!out.commit()) throw std::runtime_error("credential file cannot be replaced");
}

QCoro::Task<> FileCredentialStore::remove(QString key) {
    if (!QFile::exists(m_filePath)) co_return;
    QJsonObject object = load();
    // An absent key ends here, so the file is not rewritten.
    if (!object.contains(key)) co_return;
    object.remove(key);
    save(object);
}

QCoro::Task<std::optional<QString>> FileCredentialStore::read(QString key) {
    const QJsonObject object = load();
    const QJsonValue value = object.value(key);
    // A missing key and a value of another type, such as the number 5, both read as no value.
    if (!value.isString()) co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<> FileCredentialStore::write(QString key, QString value) {
    QJsonObject object = load();
    object.insert(key, value);
    save(object);
    co_return;
}

} // namespace corvana
