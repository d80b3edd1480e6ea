#include "services/records/address_book_repository.h"

#include "models/bounded_json.h"
#include "models/format_error.h"
#include "services/records/local_database.h"

namespace corvana {

namespace {
QString prefixFor(const std::optional<QString>& serverKey) {
    return serverKey ? QStringLiteral("device:") + *serverKey + QLatin1Char(':') : QStringLiteral("device:");
}
} // namespace

std::vector<SavedDevice> AddressBookRepository::list(const std::optional<QString>& serverKey) const {
    std::vector<SavedDevice> devices;
    for (const Record& record : m_db.records(prefixFor(serverKey))) devices.push_back(SavedDevice::fromJson(record));
    return devices;
}

RecordWatch AddressBookRepository::watch(const QString& serverKey,
                                         std::function<void(const RecordList<SavedDevice>&)> listener) {
    return watchRecords<SavedDevice>(
        m_db, QStringLiteral("device:"), [this, serverKey] { return list(serverKey); }, std::move(listener));
}

// Public operations queue a private step; the steps are coroutines that take their arguments
// by value and never capture them in a coroutine lambda.
QCoro::Task<> AddressBookRepository::save(const SavedDevice& device) {
    return m_db.write([this, device] { return saveStep(device); });
}

QCoro::Task<> AddressBookRepository::saveStep(SavedDevice device) {
    const SavedDevice checked = SavedDevice::fromJson(device.toJson());
    co_await m_db.put(checked.recordKey(), checked.toJson());
}

QCoro::Task<> AddressBookRepository::remove(const SavedDevice& device) {
    QStringList keys;
    keys << device.recordKey();
    return m_db.write([this, keys] { return m_db.remove(keys); });
}

QCoro::Task<> AddressBookRepository::markConnected(const QString& serverKey, const QString& peerId,
                                                   UtcInstant startedAt) {
    return m_db.write([this, serverKey, peerId, startedAt] { return markConnectedStep(serverKey, peerId, startedAt); });
}

QCoro::Task<> AddressBookRepository::markConnectedStep(QString serverKey, QString peerId, UtcInstant startedAt) {
    for (const SavedDevice& device : list(serverKey)) {
        if (device.peerId() != peerId) continue;
        const SavedDevice updated = device.copyWith(std::nullopt, startedAt);
        co_await m_db.put(updated.recordKey(), updated.toJson());
        co_return;
    }
}

QCoro::Task<> AddressBookRepository::clear() {
    return m_db.write([this] { return clearStep(); });
}

QCoro::Task<> AddressBookRepository::clearStep() {
    QStringList keys;
    for (const SavedDevice& device : list()) keys << device.recordKey();
    co_await m_db.remove(keys);
    co_await m_db.compact();
}

QString AddressBookRepository::exportJson(const QString& serverKey) const {
    nlohmann::ordered_json file = nlohmann::ordered_json::object();
    file["schemaVersion"] = 1;
    file["devices"] = nlohmann::ordered_json::array();
    for (const SavedDevice& device : list(serverKey)) file["devices"].push_back(device.toJson());
    return QString::fromStdString(file.dump(2));
}

QCoro::Task<int> AddressBookRepository::importJson(const QString& text, const QString& serverKey) {
    try {
        std::vector<SavedDevice> parsed = parseImport(text, serverKey);
        return m_db.write([this, parsed = std::move(parsed)] { return importStep(parsed); });
    } catch (...) {
        return failedImport(std::current_exception());
    }
}

QCoro::Task<int> AddressBookRepository::failedImport(std::exception_ptr error) {
    std::rethrow_exception(error);
    co_return 0;
}

std::vector<SavedDevice> AddressBookRepository::parseImport(const QString& text, const QString& serverKey) {
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > importMaxBytes) throw FormatError(QStringLiteral("Import exceeds 1 MiB"));
    const auto invalidFile = [] { return FormatError(QStringLiteral("Invalid address book file")); };
    // A file from anywhere: no recursive walk may run over arbitrarily deep nesting.
    if (BoundedJson::exceedsDepth(std::string_view(utf8.constData(), std::size_t(utf8.size())))) throw invalidFile();
    const nlohmann::ordered_json root = nlohmann::ordered_json::parse(utf8.constData(), utf8.constData() + utf8.size());
    if (!root.is_object()) throw invalidFile();
    const auto version = root.find("schemaVersion");
    const auto devices = root.find("devices");
    if (version == root.end() || !RecordRules::isSchemaVersionOne(*version)) throw invalidFile();
    if (devices == root.end() || !devices->is_array() || devices->size() > std::size_t(importMaxDevices)) {
        throw invalidFile();
    }
    // Every element must pass before anything is written.
    std::vector<SavedDevice> parsed;
    for (const auto& element : *devices) {
        if (!element.is_object()) throw FormatError(QStringLiteral("Invalid device"));
        nlohmann::ordered_json copy = element;
        copy["serverKey"] = serverKey.toStdString();
        parsed.push_back(SavedDevice::fromJson(copy));
    }
    return parsed;
}

QCoro::Task<int> AddressBookRepository::importStep(std::vector<SavedDevice> devices) {
    LocalDatabase::Entries entries;
    for (const SavedDevice& device : devices) {
        const QString key = device.recordKey();
        auto same = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
        if (same != entries.end()) {
            same->second = device.toJson(); // a later element with the same ID wins
        } else {
            entries.emplace_back(key, device.toJson());
        }
    }
    const int count = int(entries.size());
    co_await m_db.putAll(std::move(entries));
    co_return count;
}

} // namespace corvana
