#include "device_registry.h"

#include "models/bounded_json.h"
#include "models/device_id.h"
#include "models/signaling_protocol.h"

#include <QDir>
#include <QFileInfo>
#include <nlohmann/json.hpp>

namespace corvana::signal {

namespace {

constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kPrivateDirectory =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Creates the missing folders of `path` with mode 0700; folders that exist are left alone.
bool makePrivateDirectories(const QString& path) {
    const QFileInfo info(QDir::cleanPath(path));
    if (info.isDir()) return true;
    const QString parent = info.absolutePath();
    if (parent == info.absoluteFilePath() || !makePrivateDirectories(parent)) return false;
    return QDir().mkdir(info.absoluteFilePath(), kPrivateDirectory) || QFileInfo(info.absoluteFilePath()).isDir();
}

} // namespace

std::optional<QString> DeviceRegistry::open(const QString& filePath) {
    if (!makePrivateDirectories(QFileInfo(filePath).absolutePath())) {
        return QStringLiteral("cannot create the directory of %1").arg(filePath);
    }
    m_file.setFileName(filePath);
    // Created owner-only from the start, so no other local user ever gets a moment to open it.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Append, kPrivateFile)) {
        return QStringLiteral("cannot open %1: %2").arg(filePath, m_file.errorString());
    }
    // A file left by an older version may be readable by others.
    m_file.setPermissions(kPrivateFile);
    m_file.seek(0);
    bool lastLineComplete = true;
    while (!m_file.atEnd()) {
        const QByteArray line = m_file.readLine();
        lastLineComplete = line.endsWith('\n');
        const nlohmann::json entry =
            BoundedJson::parse(line.trimmed().toStdString()).value_or(nlohmann::json());
        const auto id = SignalingProtocol::textMember(entry, "id");
        const auto hash = SignalingProtocol::textMember(entry, "keyHash");
        if (!id || !hash || !DeviceId::matchesPattern(*id) || !SignalingProtocol::isValidDeviceKey(*hash)) {
            if (!line.trimmed().isEmpty()) ++m_skipped;
            continue;
        }
        // The first binding of an ID wins: IDs are never handed to a second key.
        if (!m_bindings.contains(*id)) m_bindings.insert(*id, *hash);
    }
    // Start the next record on a line of its own after a torn write.
    if (!lastLineComplete) m_file.write("\n");
    m_file.flush();
    return std::nullopt;
}

std::optional<QString> DeviceRegistry::keyHashFor(const QString& id) const {
    const auto it = m_bindings.constFind(id);
    if (it == m_bindings.cend()) return std::nullopt;
    return *it;
}

bool DeviceRegistry::bind(const QString& id, const QString& keyHash) {
    m_bindings.insert(id, keyHash);
    const nlohmann::json entry{{"id", id.toStdString()}, {"keyHash", keyHash.toStdString()}};
    const QByteArray line = QByteArray::fromStdString(entry.dump()) + '\n';
    return m_file.write(line) == line.size() && m_file.flush();
}

} // namespace corvana::signal
