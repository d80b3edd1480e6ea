#include "fuzz_entries.h"
#include "fuzz_support.h"

#include "models/format_error.h"
#include "services/records/local_database.h"
#include "task_runner.h"

#include <QDir>
#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace corvana::fuzz {

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    require(file.open(QIODevice::ReadOnly), "a file of the box cannot be read");
    return file.readAll();
}

// The bytes cut off in recovery, oldest side file first (this run writes at most one).
QByteArray cutBytes(const QString& folder) {
    const QString prefix = QFileInfo(LocalDatabase::dataFilePath(folder)).fileName() + QStringLiteral(".cut-");
    QByteArray out;
    for (const QString& name : QDir(folder).entryList({prefix + u'*'}, QDir::Files, QDir::Name)) {
        out += readAll(folder + u'/' + name);
    }
    return out;
}

Record value(int n) {
    Record record = Record::object();
    record["n"] = n;
    record["text"] = "fuzz \u00e9";
    return record;
}

// Every record as text (NaN is not equal to itself, so values are compared as text), or none
// when a record cannot be listed.
std::optional<QStringList> listing(const LocalDatabase& db) {
    try {
        QStringList out;
        for (const Record& record : db.records(QString())) {
            out << QString::fromStdString(record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        return out;
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

// Frames whose length and checksum are filled in here, from pieces of the input each led by one
// byte of body length: mutations then reach the value decoder instead of dying at the checksum.
QByteArray checksummedFrames(std::string_view pieces) {
    QByteArray out;
    while (!pieces.empty()) {
        const std::size_t n = std::min<std::size_t>(std::uint8_t(pieces.front()), pieces.size() - 1);
        const std::string_view body = pieces.substr(1, n);
        pieces.remove_prefix(1 + n);
        const std::uint32_t length = std::uint32_t(4 + body.size() + 4);
        QByteArray frame;
        frame.append(char(length & 0xff)).append(char((length >> 8) & 0xff));
        frame.append(char((length >> 16) & 0xff)).append(char(length >> 24));
        frame.append(body.data(), qsizetype(body.size()));
        const std::uint32_t crc =
            std::uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(frame.constData()), uInt(frame.size())));
        frame.append(char(crc & 0xff)).append(char((crc >> 8) & 0xff));
        frame.append(char((crc >> 16) & 0xff)).append(char(crc >> 24));
        out += frame;
    }
    return out;
}

} // namespace

// First byte: even, the rest is the data file as it is; odd, the rest is frame bodies (see
// checksummedFrames).
void boxDataFile(std::string_view data) {
    if (data.empty()) return;
    const bool framed = data.front() & 1;
    data.remove_prefix(1);
    const QString folder = scratchFolder() + QStringLiteral("/box");
    QDir(folder).removeRecursively();
    require(QDir().mkpath(folder), "no box folder");
    const QString dataPath = LocalDatabase::dataFilePath(folder);
    const QByteArray original = framed ? checksummedFrames(data) : QByteArray(data.data(), qsizetype(data.size()));
    {
        QFile file(dataPath);
        require(file.open(QIODevice::WriteOnly) && file.write(original) == original.size(), "cannot write the box");
    }

    std::unique_ptr<LocalDatabase> db;
    try {
        db = LocalDatabase::openNow(folder);
    } catch (const std::exception&) {
        // Refused as a whole (another version, unreadable): the file stays as it was.
        require(readAll(dataPath) == original, "a refused box file was changed");
        return;
    }

    // Recovery may cut a damaged tail, but every byte stays either in the data file or beside it.
    const QByteArray cut = cutBytes(folder);
    require(cut.size() <= original.size(), "more bytes cut than there were");
    const QByteArray kept = original.left(original.size() - cut.size());
    require(original.endsWith(cut), "the cut bytes are not the file's tail");
    require(readAll(dataPath).startsWith(kept), "recovery changed bytes it kept");

    const QString a = QStringLiteral("fuzz:a");
    const QString b = QStringLiteral("fuzz:b");
    // Records of another program's shape are listed by nobody; the file keeps them as they are.
    std::optional<QStringList> before;
    if (!db->get(a) && !db->get(b)) before = listing(*db);
    try {
        testing::runTask(db->put(a, value(1)));
        testing::runTask(db->putAll({{b, value(2)}, {a, value(3)}}));
        testing::runTask(db->remove({b}));
        testing::runTask(db->close());
    } catch (const std::exception&) {
        broken("a write to a recovered box failed");
    }
    db.reset();

    try {
        db = LocalDatabase::openNow(folder);
    } catch (const std::exception&) {
        broken("a box this program wrote does not reopen");
    }
    require(db->get(a) == value(3), "a written record was lost");
    require(!db->get(b).has_value(), "a removed record came back");
    testing::runTask(db->remove({a}));
    if (before) {
        require(listing(*db) == before, "records changed across writes and a reopen");
    }
    testing::runTask(db->close());
}

} // namespace corvana::fuzz
