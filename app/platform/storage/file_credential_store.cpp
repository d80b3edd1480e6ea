#include "file_credential_store.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace corvana {

FileCredentialStore::FileCredentialStore(QString filePath) : m_filePath(std::move(filePath)) {}

QString FileCredentialStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/credentials.json");
}

QCoro::Task<> FileCredentialStore::remove(QString key) {
    QFile file(m_filePath);
    if (!file.exists()) co_return;
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("credential file cannot be opened");
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    file.close();
    if (!doc.isObject()) throw std::runtime_error("credential file is not a JSON object");
    QJsonObject object = doc.object();
    if (!object.contains(key)) co_return;
    object.remove(key);

    QSaveFile out(m_filePath);
    if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("credential file cannot be written");
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!out.commit()) throw std::runtime_error("credential file cannot be replaced");
}

} // namespace corvana
