#pragma once

#include "utc_instant.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace corvana {

// One device in the address book, scoped to one signaling server. Passwords are never kept.
class SavedDevice {
public:
    static constexpr int aliasMaxLength = 80;
    static constexpr int notesMaxLength = 2000;
    static constexpr int groupMaxLength = 80;

    SavedDevice(QString peerId, QString serverKey, QString alias, QString notes = {}, QString group = {},
                bool favorite = false, std::optional<UtcInstant> lastConnected = std::nullopt);

    const QString& peerId() const { return m_peerId; }
    const QString& serverKey() const { return m_serverKey; }
    const QString& alias() const { return m_alias; }
    const QString& notes() const { return m_notes; }
    const QString& group() const { return m_group; }
    bool favorite() const { return m_favorite; }
    const std::optional<UtcInstant>& lastConnected() const { return m_lastConnected; }

    // serverKey + ":" + peerId; the database keeps the device under "device:" + key.
    QString key() const { return m_serverKey + QLatin1Char(':') + m_peerId; }
    QString recordKey() const { return QStringLiteral("device:") + key(); }

    // Changes only the favourite mark and/or the last-connected time; other edits build a new value.
    SavedDevice copyWith(std::optional<bool> favorite,
                         std::optional<std::optional<UtcInstant>> lastConnected = std::nullopt) const;

    nlohmann::ordered_json toJson() const;
    // Throws FormatError "Invalid saved device" (or "Invalid date format" for "lastConnected").
    static SavedDevice fromJson(const nlohmann::ordered_json& json);

    bool operator==(const SavedDevice&) const = default;

private:
    QString m_peerId;
    QString m_serverKey;
    QString m_alias;
    QString m_notes;
    QString m_group;
    bool m_favorite;
    std::optional<UtcInstant> m_lastConnected;
};

namespace RecordRules {
// The ID rule of stored records: a string of ASCII digits and spaces whose digits form a device
// ID. Returns the digits, or none.
std::optional<QString> storedPeerId(const nlohmann::ordered_json& value);
bool isServerKey(const nlohmann::ordered_json& value);
bool isSchemaVersionOne(const nlohmann::ordered_json& value);
QString text(const nlohmann::ordered_json& value);
} // namespace RecordRules

} // namespace corvana
