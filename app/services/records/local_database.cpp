/*
 * Keeps records in memory and mirrors them in an append-only file. load replays the file's frames
 * into m_frames, reads are answered from there, and changes go through append, which adds frames
 * at m_end. Replaced and deleted frames stay in the file, counted by m_superseded, until
 * compactNow copies the live ones into a second file and renames it over the first. m_end and the
 * offset of each live frame must match the file at all times, because compaction finds the frames
 * by them.
 */
#include "services/records/local_database.h"

#include "platform/logging/log_categories.h"

#include "models/format_error.h"
#include "platform/storage/exclusive_file_lock.h"
#include "platform/storage/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace corvana {

namespace {

[[noreturn]] void ioFailure(const QString& what, const QFile& file) {
    throw std::runtime_error(QStringLiteral("%1 %2: %3").arg(what, file.fileName(), file.errorString()).toStdString());
}

// Pushes written bytes to the disk, so a rename that follows never exposes a file whose
// content is still only in memory.
void syncToDisk(QFile& file) {
    // Qt's own buffer has to be emptied first, since fsync covers only what has reached the file
    // handle.
    file.flush();
#ifndef Q_OS_WIN
    ::fsync(file.handle());
#endif
}

} // namespace

// Only stores the path; openNow takes the lock and loads the file, and nothing can be read or
// written before that.
LocalDatabase::LocalDatabase(QString directory) : m_directory(std::move(directory)) {}

LocalDatabase::~LocalDatabase() { closeNow(); }

QString LocalDatabase::dataFilePath(const QString& directory) {
    return QDir(directory).filePath(boxName + dataExtension);
}

QString LocalDatabase::compactionFilePath(const QString& directory) { return dataFilePath(directory) + QLatin1Char('c'); }

QString LocalDatabase::lockFilePath(const QString& directory) {
    return QDir(directory).filePath(boxName + QStringLiteral(".lock"));
}

QCoro::Task<std::unique_ptr<LocalDatabase>> LocalDatabase::open(const QString& directory) {
    return openStep(directory);
}

// The directory is taken by value so that the task owns it. Being a coroutine, it also turns what
// openNow throws into a failed task.
QCoro::Task<std::unique_ptr<LocalDatabase>> LocalDatabase::openStep(QString directory) {
    co_return openNow(directory);
}

// The order of the steps matters: lock, leftovers of a compaction, load, version check, and only
// then the first changes to the data file itself. A failure on the way closes the file and gives
// the lock back.
std::unique_ptr<LocalDatabase> LocalDatabase::openNow(const QString& directory) {
    QString dir = directory;
    if (dir.endsWith(QLatin1Char('\\'))) dir.chop(1);
    if (!makePrivateDirectory(dir)) {
        throw std::runtime_error(QStringLiteral("Could not create %1").arg(dir).toStdString());
    }
    std::unique_ptr<LocalDatabase> db(new LocalDatabase(dir));
    // The lock comes first so that a second running copy never touches the files of the first.
    db->m_lock = ExclusiveFileLock::acquire(lockFilePath(dir));
    // Set before loading because append, which writes the schema marker below, refuses to work on
    // a closed database.
    db->m_open = true;
    try {
        const QString data = dataFilePath(dir);
        const QString compaction = compactionFilePath(dir);
        // With neither file present this is a first start: load creates an empty data file, and
        // the missing marker is appended below.
        const bool hasData = QFileInfo::exists(data);
        const bool hasCompaction = QFileInfo::exists(compaction);
        if (hasData && hasCompaction) {
            // A compaction that did not finish: the data file is still the complete one.
            QFile::remove(compaction);
        } else if (!hasData && hasCompaction) {
            // The compaction had finished writing but not yet been renamed into place.
            std::filesystem::rename(std::filesystem::path(compaction.toStdU16String()),
                                    std::filesystem::path(data.toStdU16String()));
        }
        db->load();
        const auto marker = db->m_frames.find(BoxKey::text(schemaKey));
        // A file of another version is left exactly as it is: what this version takes for a damaged
        // tail may be that version's data.
        if (marker != db->m_frames.end() &&
            (!marker->second.value.is_number() || marker->second.value != Record(schemaVersion))) {
            throw FormatError(QStringLiteral("Unsupported local database version"));
        }
        // The cut comes before the marker is appended, so that a new frame never lands in front of
        // leftover damaged bytes.
        if (db->m_damagedTail) db->cutTail(*db->m_damagedTail, db->m_end);
        if (marker == db->m_frames.end()) db->append({{BoxKey::text(schemaKey), Record(schemaVersion)}});
    } catch (...) {
        db->closeNow();
        throw;
    }
    return db;
}

// Frames are replayed in file order, so the last one for a key wins, and a frame without a value
// deletes the key. Two puts and a deletion of the same key leave no record and raise m_superseded
// by 2.
void LocalDatabase::load() {
    m_file.setFileName(dataFilePath(m_directory));
    // Without buffering, write reports a refusal by the system at once, which append needs to be
    // able to roll back.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered, ownerOnlyFile))
        ioFailure(QStringLiteral("Could not open"), m_file);
    const QByteArray data = m_file.readAll();
    if (m_file.error() != QFileDevice::NoError) ioFailure(QStringLiteral("Could not read"), m_file);
    qint64 offset = 0;
    while (true) {
        BoxFrameCodec::ReadResult result = BoxFrameCodec::read(data, offset);
        if (result.status == BoxFrameCodec::ReadStatus::end) break;
        if (result.status == BoxFrameCodec::ReadStatus::damaged) {
            // Cut only once the schema marker says the file is ours (see openNow).
            m_damagedTail = data.mid(offset);
            break;
        }
        DecodedFrame& frame = result.frame;
        const auto existing = m_frames.find(frame.key);
        if (frame.value) {
            // Offset and length are kept with the value so that compaction can copy the frame's
            // bytes without encoding it again.
            LiveFrame live{std::move(*frame.value), frame.plain, offset, frame.length};
            if (existing != m_frames.end()) {
                ++m_superseded;
                existing->second = std::move(live);
            } else {
                m_frames.emplace(std::move(frame.key), std::move(live));
            }
        } else if (existing != m_frames.end()) {
            ++m_superseded;
            m_frames.erase(existing);
        }
        offset += frame.length;
    }
    // After damage this is the end of the last good frame, not the end of the file.
    m_end = offset;
    if (!m_file.seek(m_end)) ioFailure(QStringLiteral("Could not seek in"), m_file);
}

void LocalDatabase::cutTail(const QByteArray& tail, qint64 offset) {
    // The damaged frame and everything after it leave the data file. Their bytes are kept in a
    // file beside it when possible, since damage in the middle takes good frames with it; but a
    // full disk or read-only folder must never lock the user out of the records that are good.
    qCWarning(lcRecords) << "local database damaged at byte" << offset << "of" << offset + tail.size()
                         << "- cut there";
    keepCutBytes(tail);
    // The caller passes the content of m_damagedTail as tail, so tail must not be used after this
    // reset.
    m_damagedTail.reset();
    // Saving the cut bytes may fail, but the truncation may not: new frames written over a longer
    // tail would have its remains behind them.
    if (!m_file.resize(offset)) ioFailure(QStringLiteral("Could not truncate"), m_file);
    if (!m_file.seek(offset)) ioFailure(QStringLiteral("Could not seek in"), m_file);
}

void LocalDatabase::keepCutBytes(const QByteArray& tail) {
    const QString base = dataFilePath(m_directory) + QStringLiteral(".cut-");
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    QString name = base + stamp;
    // Two cuts within the same millisecond share a stamp; the later one gets -1, -2 and so on.
    for (int n = 1; QFileInfo::exists(name); ++n) name = base + QStringLiteral("%1-%2").arg(stamp).arg(n);
    QFile cut(name);
    // NewOnly makes the open fail rather than overwrite bytes kept earlier.
    bool kept = cut.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnlyFile);
    if (kept) {
        // QFile buffers: a refused write shows only when the bytes are flushed.
        kept = cut.write(tail) == tail.size() && cut.flush();
        syncToDisk(cut);
        cut.close();
        // A partly written copy is removed, so it does not take the place of a complete one among
        // the few that are kept.
        if (!kept) cut.remove();
    }
    // Only the newest few are kept: repeated damage must not fill the disk.
    QDir dir(m_directory);
    QStringList sideFiles = dir.entryList({QFileInfo(base).fileName() + QLatin1Char('*')}, QDir::Files, QDir::Name);
    // Oldest first: by time stamp, then by the number a same-stamp file carries after it.
    const auto order = [](const QString& name) {
        // A bare stamp contains letters, so toInt fails on it and it counts as number 0. For the
        // suffixes -2 and -10 the numbers 2 and 10 are compared, where plain text order would put
        // -10 first.
        const qsizetype dash = name.lastIndexOf(QLatin1Char('-'));
        bool numbered = false;
        const int n = dash > 0 ? name.mid(dash + 1).toInt(&numbered) : 0;
        return numbered ? std::pair(name.left(dash), n) : std::pair(name, 0);
    };
    std::sort(sideFiles.begin(), sideFiles.end(),
              [&](const QString& a, const QString& b) { return order(a) < order(b); });
    while (sideFiles.size() > maxCutFiles) dir.remove(sideFiles.takeFirst());
}

// Besides after closing, this throws once compactNow has failed to reopen the data file.
void LocalDatabase::ensureOpen() const {
    if (!m_open) throw std::logic_error("the local database is closed");
}

// One record in the range that is not a plain object fails the whole call. The prefix must
// therefore not match the schema marker, whose value is a bare number.
std::vector<Record> LocalDatabase::records(const QString& prefix) const {
    ensureOpen();
    const std::string start = prefix.toStdString();
    std::vector<Record> out;
    // The keys are sorted, so those sharing the prefix lie side by side from the lower bound on,
    // and the first key without it ends the search.
    for (auto it = m_frames.lower_bound(BoxKey{start}); it != m_frames.end(); ++it) {
        const std::string& key = std::get<std::string>(it->first.value);
        if (key.compare(0, start.size(), start) != 0) break;
        if (!it->second.plain || !it->second.value.is_object()) {
            throw FormatError(QStringLiteral("Invalid local database record"));
        }
        out.push_back(it->second.value);
    }
    return out;
}

std::optional<Record> LocalDatabase::get(const QString& key) const {
    ensureOpen();
    const auto it = m_frames.find(BoxKey::text(key));
    if (it == m_frames.end()) return std::nullopt;
    return it->second.value;
}

// tick runs once for each changed key, so a batch that touches ten matching records calls it ten
// times. The connection ends when context is destroyed.
QMetaObject::Connection LocalDatabase::changes(const QString& prefix, const QObject* context,
                                               std::function<void()> tick) {
    return connect(this, &LocalDatabase::changed, context, [prefix, tick = std::move(tick)](const QString& key, bool) {
        if (key.startsWith(prefix)) tick();
    });
}

// The writers finish synchronously; they hand back an already finished task, so callers can
// await them like any other step.
QCoro::Task<> LocalDatabase::finished(std::exception_ptr error) {
    if (error) std::rethrow_exception(error);
    co_return;
}

QCoro::Task<> LocalDatabase::put(const QString& key, const Record& map) {
    try {
        append({{BoxKey::text(key), map}});
    } catch (...) {
        return finished(std::current_exception());
    }
    return finished(nullptr);
}

// The batch becomes one append and thus one write: if it fails, none of its entries stays in
// memory.
QCoro::Task<> LocalDatabase::putAll(const Entries& entries) {
    try {
        std::vector<std::pair<BoxKey, std::optional<Record>>> frames;
        frames.reserve(entries.size());
        for (const auto& [key, value] : entries) frames.emplace_back(BoxKey::text(key), value);
        if (!frames.empty()) append(std::move(frames));
    } catch (...) {
        return finished(std::current_exception());
    }
    return finished(nullptr);
}

QCoro::Task<> LocalDatabase::remove(const QStringList& keys) {
    try {
        // append checks this too, but it is not reached when there is nothing to remove.
        ensureOpen();
        std::vector<std::pair<BoxKey, std::optional<Record>>> frames;
        std::vector<BoxKey> seen;
        for (const QString& key : keys) {
            BoxKey boxKey = BoxKey::text(key);
            // Absent and repeated keys are dropped so that no pointless deletion frames are
            // written: for a, a and b with only a stored, one frame goes out.
            if (!m_frames.contains(boxKey) || std::find(seen.begin(), seen.end(), boxKey) != seen.end()) continue;
            seen.push_back(boxKey);
            frames.emplace_back(std::move(boxKey), std::nullopt);
        }
        if (!frames.empty()) append(std::move(frames));
    } catch (...) {
        return finished(std::current_exception());
    }
    return finished(nullptr);
}

// Works in the order encode, memory, file, signals. Memory is changed before the write and put
// back if the write fails, and listeners hear of a change only once it has been written. A
// compaction may follow at the end, which moves the frames to new offsets.
void LocalDatabase::append(std::vector<std::pair<BoxKey, std::optional<Record>>> frames) {
    ensureOpen();
    // Encode everything first: a key or value that cannot be stored changes nothing.
    QByteArray buffer;
    buffer.reserve(4096);
    std::vector<std::uint32_t> lengths;
    lengths.reserve(frames.size());
    for (const auto& [key, value] : frames) {
        const qsizetype before = buffer.size();
        BoxFrameCodec::encode(buffer, key, value);
        lengths.push_back(static_cast<std::uint32_t>(buffer.size() - before));
    }

    std::vector<std::pair<BoxKey, std::optional<LiveFrame>>> undo;
    undo.reserve(frames.size());
    const int supersededBefore = m_superseded;
    qint64 offset = m_end;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        auto& [key, value] = frames[i];
        const auto existing = m_frames.find(key);
        // Remembers the state just before this frame; an empty value means the key did not exist.
        undo.emplace_back(key, existing == m_frames.end() ? std::nullopt : std::optional<LiveFrame>(existing->second));
        if (value) {
            // With m_end at 100 and lengths 40 and 25, the frames get offsets 100 and 140, and the
            // new end is 165.
            LiveFrame live{*value, true, offset, lengths[i]};
            if (existing != m_frames.end()) {
                ++m_superseded;
                existing->second = std::move(live);
            } else {
                m_frames.emplace(key, std::move(live));
            }
        } else if (existing != m_frames.end()) {
            ++m_superseded;
            m_frames.erase(existing);
        }
        offset += lengths[i];
    }

    // A short write counts as a failure too, since it would leave a broken frame at the end.
    if (m_file.write(buffer) != buffer.size()) {
        // The text must be taken first, because unsetError clears it.
        const QString error = m_file.errorString();
        // Drop whatever part of the buffer reached the file and put memory back as it was.
        m_file.unsetError();
        // m_end still has its old value here, so the file shrinks back to the last complete frame.
        m_file.resize(m_end);
        m_file.seek(m_end);
        // Undone from the last to the first: when a batch has the same key twice, the first undo
        // entry holds the original state and must be applied last.
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
            if (it->second) {
                m_frames.insert_or_assign(it->first, std::move(*it->second));
            } else {
                m_frames.erase(it->first);
            }
        }
        m_superseded = supersededBefore;
        throw std::runtime_error(
            QStringLiteral("Could not write %1: %2").arg(m_file.fileName(), error).toStdString());
    }
    m_end = offset;

    // Sent after m_end and the whole batch are in place, so a listener that reads back sees all of
    // it. The flag is true for a deletion.
    for (const auto& [key, value] : frames) Q_EMIT changed(key.toString(), !value.has_value());

    // Both limits must be exceeded, so a small file is not rewritten over and over. The maximum
    // with 1 avoids a division by zero when no record is left.
    if (m_superseded > autoCompactMinimum && double(m_superseded) / double(std::max<std::size_t>(1, m_frames.size())) >
                                                  autoCompactRatio) {
        try {
            compactNow();
        } catch (const std::exception&) {
            // The records are written; the file stays as it was and the next write tries again.
        }
    }
}

QCoro::Task<> LocalDatabase::compact() {
    try {
        compactNow();
    } catch (...) {
        return finished(std::current_exception());
    }
    return finished(nullptr);
}

// Copies the live frames to the compaction file, syncs it, renames it over the data file and only
// then adjusts offsets, m_end and m_superseded. Until the rename succeeds the data file and the
// bookkeeping stay as they were, so a failed copy loses nothing.
void LocalDatabase::compactNow() {
    ensureOpen();
    if (m_superseded == 0) return;
    std::vector<LiveFrame*> order;
    order.reserve(m_frames.size());
    // The pointers stay valid because m_frames gains and loses no entries during the copy. Sorting
    // by offset makes the input read forwards and keeps the frames in the order they were written.
    for (auto& [key, frame] : m_frames) order.push_back(&frame);
    std::sort(order.begin(), order.end(), [](const LiveFrame* a, const LiveFrame* b) { return a->offset < b->offset; });

    const QString dataPath = dataFilePath(m_directory);
    const QString compactionPath = compactionFilePath(m_directory);
    QFile in(dataPath);
    QFile out(compactionPath);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) ioFailure(QStringLiteral("Could not open"), in);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered, ownerOnlyFile)) {
        ioFailure(QStringLiteral("Could not create"), out);
    }
    // This always throws, so neither flush nor the copy loop goes on after a failure. The partial
    // file is removed first.
    auto abandon = [&](const QString& message) {
        out.close();
        QFile::remove(compactionPath);
        throw std::runtime_error(message.toStdString());
    };

    QByteArray window(compactionBufferSize, Qt::Uninitialized);
    qint64 windowStart = 0;
    qint64 windowLength = 0;
    QByteArray pending;
    pending.reserve(compactionBufferSize);
    auto flush = [&] {
        if (out.write(pending) != pending.size()) abandon(QStringLiteral("Could not compact box: ") + out.errorString());
        pending.clear();
    };
    for (const LiveFrame* frame : order) {
        qint64 position = frame->offset;
        qint64 remaining = frame->length;
        while (remaining > 0) {
            // A frame may reach past the window. With the window over bytes 0 to 99 and a frame of
            // 30 bytes at 90, the first pass copies 10 bytes and the next one refills from 100 for
            // the other 20.
            if (position < windowStart || position >= windowStart + windowLength) {
                if (!in.seek(position)) abandon(QStringLiteral("Could not compact box: Unexpected EOF."));
                windowStart = position;
                windowLength = in.read(window.data(), compactionBufferSize);
                if (windowLength <= 0) abandon(QStringLiteral("Could not compact box: Unexpected EOF."));
            }
            // Limited by what the window still holds, what the frame still needs and the room left
            // in pending, so pending fills up exactly and never grows past its size.
            const qint64 n = std::min({windowStart + windowLength - position, remaining,
                                       qint64(compactionBufferSize - pending.size())});
            pending.append(window.constData() + (position - windowStart), qsizetype(n));
            position += n;
            remaining -= n;
            if (pending.size() == compactionBufferSize) flush();
        }
    }
    flush();
    syncToDisk(out);
    out.close();
    in.close();

    // Windows does not replace a file that is held open this way, and elsewhere the old handle
    // would go on writing to the replaced file.
    m_file.close();
    std::error_code error;
    // The error is collected instead of thrown because the data file must be reopened in either
    // case, as the new file or the old one.
    std::filesystem::rename(std::filesystem::path(compactionPath.toStdU16String()),
                            std::filesystem::path(dataPath.toStdU16String()), error);
    m_file.setFileName(dataPath);
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered, ownerOnlyFile)) {
        // Without a usable file the database counts as closed, so later calls fail in ensureOpen
        // instead of changing memory alone.
        m_open = false;
        ioFailure(QStringLiteral("Could not reopen"), m_file);
    }
    if (error) {
        QFile::remove(compactionPath);
        // The old file is still in place and the offsets in memory still describe it, so only the
        // write position has to be restored.
        m_file.seek(m_end);
        throw std::runtime_error("Could not compact box: " + error.message());
    }
    // The frames now lie back to back: lengths 40 and 25, formerly at 100 and 300, move to offsets
    // 0 and 40, and m_end becomes 65.
    qint64 running = 0;
    for (LiveFrame* frame : order) {
        frame->offset = running;
        running += frame->length;
    }
    m_end = running;
    m_superseded = 0;
    if (!m_file.seek(m_end)) ioFailure(QStringLiteral("Could not seek in"), m_file);
}

QCoro::Task<> LocalDatabase::close() {
    if (!m_open) co_return;
    try {
        // An empty step at the end of the queue lets the writes queued earlier finish first. Its
        // failure is ignored, as the file has to be closed anyway.
        co_await m_queue.enqueue([]() -> QCoro::Task<> { co_return; });
    } catch (...) {
    }
    closeNow();
}

// May run more than once, as after close and again from the destructor. The file is closed before
// the lock is given up, so the next holder of the lock does not meet a file still open here.
void LocalDatabase::closeNow() {
    if (m_file.isOpen()) m_file.close();
    m_lock.reset();
    m_open = false;
}

} // namespace corvana
