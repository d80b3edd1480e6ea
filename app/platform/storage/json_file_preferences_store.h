#pragma once

#include "preferences_store.h"

namespace corvana {

// Keeps every key in one UTF-8 JSON object file. Each write reads the file, changes the one key
// and replaces the whole file atomically, so a crash leaves either the old or the new file.
// A file that is not a JSON object is never overwritten in place: a write first moves it aside
// (suffix ".damaged-<UTC time>") so nothing the user had is destroyed.
class JsonFilePreferencesStore final : public PreferencesStore {
public:
    explicit JsonFilePreferencesStore(QString filePath);

    // The file in the per-user application data directory.
    static QString defaultFilePath();

    const QString& filePath() const { return m_filePath; }

    QCoro::Task<std::optional<QString>> getString(QString key) override;
    QCoro::Task<std::optional<QStringList>> getStringList(QString key) override;
    QCoro::Task<> setString(QString key, QString value) override;
    QCoro::Task<> setStringList(QString key, QStringList value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_filePath;
};

} // namespace corvana
