/*
 * Stores preferences in one JSON object file that is read afresh on each call. The getters go
 * through readForLookup; the setters and remove go through update, which reads the object, applies
 * a change and replaces the whole file. The two paths differ on a damaged file: a lookup throws,
 * while an update moves the file aside and goes on from an empty object.
 */
#include "json_file_preferences_store.h"

#include "private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace corvana {

namespace {

// Tells a missing file from a damaged one: both give an empty object, but only damage sets the
// flag.
struct ReadResult {
    QJsonObject object;
    bool damaged = false;
};

ReadResult readObject(const QString& path) {
    QFile file(path);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("preferences file cannot be opened: " + file.errorString().toStdString());
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON of another shape counts as damaged too: [1, 2] parses without error but is not an
    // object. So does a file with no content.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return {QJsonObject(), true};
    return {doc.object(), false};
}

QJsonObject readForLookup(const QString& path) {
    ReadResult result = readObject(path);
    if (result.damaged) throw std::runtime_error("preferences file is not a JSON object");
    return result.object;
}

void writeObject(const QString& path, const QJsonObject& object) {
    makePrivateDirectory(QFileInfo(path).absolutePath());
    // The new text goes to a temporary file that commit renames into place, so a failure on the
    // way does not leave a half-written preferences file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("preferences file cannot be written: " + file.errorString().toStdString());
    file.setPermissions(ownerOnlyFile);
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!file.commit())
        throw std::runtime_error("preferences file cannot be replaced: " + file.errorString().toStdString());
}

template <typename Change>
void update(const QString& path, Change change) {
    ReadResult current = readObject(path);
    if (current.damaged) {
        // The name carries the UTC time down to the millisecond, which keeps copies from different
        // moments apart. QFile::rename does not overwrite an existing file, and when it fails the
        // exception comes before anything is written.
        const QString aside =
            path + QStringLiteral(".damaged-") +
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
        if (!QFile::rename(path, aside))
            throw std::runtime_error("damaged preferences file cannot be moved aside");
    }
    change(current.object);
    writeObject(path, current.object);
}

} // namespace

JsonFilePreferencesStore::JsonFilePreferencesStore(QString filePath) : m_filePath(std::move(filePath)) {}

QString JsonFilePreferencesStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/preferences.json");
}

QCoro::Task<std::optional<QString>> JsonFilePreferencesStore::getString(QString key) {
    const QJsonValue value = readForLookup(m_filePath).value(key);
    if (!value.isString()) co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<std::optional<QStringList>> JsonFilePreferencesStore::getStringList(QString key) {
    const QJsonValue value = readForLookup(m_filePath).value(key);
    if (!value.isArray()) co_return std::nullopt;
    QStringList out;
    for (const QJsonValue& item : value.toArray()) {
        // One item of another type voids the whole list: ["a", 3] gives no value rather than
        // ["a"]. An empty array gives an empty list, which is not the same as no value.
        if (!item.isString()) co_return std::nullopt;
        out.append(item.toString());
    }
    co_return out;
}

QCoro::Task<> JsonFilePreferencesStore::setString(QString key, QString value) {
    update(m_filePath, [&](QJsonObject& object) { object.insert(key, value); });
    co_return;
}

QCoro::Task<> JsonFilePreferencesStore::setStringList(QString key, QStringList value) {
    update(m_filePath, [&](QJsonObject& object) { object.insert(key, QJsonArray::fromStringList(value)); });
    co_return;
}

// Uses update like the setters, so a damaged file is moved aside here too.
QCoro::Task<> JsonFilePreferencesStore::remove(QString key) {
    update(m_filePath, [&](QJsonObject& object) { object.remove(key); });
    co_return;
}

} // namespace corvana
