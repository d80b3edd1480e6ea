#pragma once

#include "platform/async/serial_queue.h"
#include "services/records/box_frame_codec.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvana {

class ExclusiveFileLock;

// The one persistent store of saved devices and history: an append-only file of checksummed
// frames, all records held in memory, a schema marker, prefix queries and change ticks, and a
// queue that runs read-modify-write actions one at a time.
class LocalDatabase : public QObject {
    Q_OBJECT
public:
    static inline const QString boxName = QStringLiteral("corvana_local_v1");
    static inline const QString dataExtension = QStringLiteral(".hive");
    static inline const QString schemaKey = QStringLiteral("schemaVersion");
    static constexpr int schemaVersion = 1;
    static constexpr qsizetype compactionBufferSize = 64000;
    // Side files holding bytes cut off in recovery that are kept beside the data file.
    static constexpr int maxCutFiles = 5;
    static constexpr int autoCompactMinimum = 60;
    static constexpr double autoCompactRatio = 0.15;

    using Entries = std::vector<std::pair<QString, Record>>;

    // Opens or creates the box in `directory`. Fails as a whole: nothing stays open or locked.
    static QCoro::Task<std::unique_ptr<LocalDatabase>> open(const QString& directory);
    static std::unique_ptr<LocalDatabase> openNow(const QString& directory);
    ~LocalDatabase() override;

    static QString dataFilePath(const QString& directory);
    static QString compactionFilePath(const QString& directory);
    static QString lockFilePath(const QString& directory);

    // A fresh copy of every record whose key starts with `prefix`, in ascending key order.
    // Throws FormatError "Invalid local database record" when a selected record is not a map.
    std::vector<Record> records(const QString& prefix) const;
    std::optional<Record> get(const QString& key) const;

    // Calls `tick` (in `context`) for every change of a key that starts with `prefix`.
    QMetaObject::Connection changes(const QString& prefix, const QObject* context, std::function<void()> tick);

    QCoro::Task<> put(const QString& key, const Record& map);
    QCoro::Task<> putAll(const Entries& entries);
    QCoro::Task<> remove(const QStringList& keys);
    QCoro::Task<> compact();

    // Runs `action` (a callable returning a QCoro::Task) after every earlier queued action has
    // finished; a failure reaches only this caller.
    template <typename Action>
    auto write(Action action) -> decltype(action()) {
        return m_queue.enqueue(std::move(action));
    }

    // Waits for queued actions, then closes the files and deletes the lock file.
    QCoro::Task<> close();

    bool isOpen() const { return m_open; }
    const QString& directory() const { return m_directory; }
    int supersededCount() const { return m_superseded; }
    int liveCount() const { return int(m_frames.size()); }

Q_SIGNALS:
    // One event per written frame, after the append has reached the file.
    void changed(const QString& key, bool deleted);

private:
    struct LiveFrame {
        Record value;
        bool plain = true;
        qint64 offset = 0;
        std::uint32_t length = 0;
    };

    explicit LocalDatabase(QString directory);
    static QCoro::Task<std::unique_ptr<LocalDatabase>> openStep(QString directory);
    void load();
    // Moves the damaged `tail` found at `offset` out of the data file.
    void cutTail(const QByteArray& tail, qint64 offset);
    void keepCutBytes(const QByteArray& tail);
    void append(std::vector<std::pair<BoxKey, std::optional<Record>>> frames);
    void compactNow();
    void closeNow();
    void ensureOpen() const;
    static QCoro::Task<> finished(std::exception_ptr error);

    QString m_directory;
    std::unique_ptr<ExclusiveFileLock> m_lock;
    QFile m_file;
    qint64 m_end = 0;
    // Bytes from the first damaged frame on, found by load() and cut once the file is known to
    // be of this version.
    std::optional<QByteArray> m_damagedTail;
    std::map<BoxKey, LiveFrame> m_frames;
    int m_superseded = 0;
    bool m_open = false;
    SerialQueue m_queue;
};

} // namespace corvana
