/*
 * Turns one saved device record into JSON and back, refusing anything that breaks the record
 * rules. Reading lays the input over default values, checks each member with the RecordRules
 * helpers and builds a device only once every check has passed. Writing does no checks, so a
 * device built directly through the constructor can produce JSON that reading then rejects.
 */
#include "saved_device.h"

#include "device_id.h"
#include "format_error.h"

#include <QRegularExpression>

namespace corvana {

namespace RecordRules {

// Callers must have checked is_string() first: get_ref throws the JSON library's own type error on
// any other kind, not a FormatError.
QString text(const nlohmann::ordered_json& value) {
    return QString::fromStdString(value.get_ref<const std::string&>());
}

// Only the space is accepted as a separator, so "12 34" becomes "1234" before the ID pattern is
// tried, while "12-34" or a tab gives none.
std::optional<QString> storedPeerId(const nlohmann::ordered_json& value) {
    if (!value.is_string()) return std::nullopt;
    const QString raw = text(value);
    for (const QChar c : raw) {
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char(' ')) return std::nullopt;
    }
    QString digits = raw;
    digits.remove(QLatin1Char(' '));
    if (!DeviceId::matchesPattern(digits)) return std::nullopt;
    return digits;
}

bool isServerKey(const nlohmann::ordered_json& value) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{64}")));
    return value.is_string() && pattern.match(text(value)).hasMatch();
}

// The comparison is numeric, so 1.0 passes as well as 1; the text "1" and true fail the
// is_number() test.
bool isSchemaVersionOne(const nlohmann::ordered_json& value) { return value.is_number() && value == 1; }

} // namespace RecordRules

SavedDevice::SavedDevice(QString peerId, QString serverKey, QString alias, QString notes, QString group, bool favorite,
                         std::optional<UtcInstant> lastConnected)
    : m_peerId(std::move(peerId)), m_serverKey(std::move(serverKey)), m_alias(std::move(alias)),
      m_notes(std::move(notes)), m_group(std::move(group)), m_favorite(favorite),
      m_lastConnected(std::move(lastConnected)) {}

SavedDevice SavedDevice::copyWith(std::optional<bool> favorite,
                                  std::optional<std::optional<UtcInstant>> lastConnected) const {
    SavedDevice copy = *this;
    if (favorite) copy.m_favorite = *favorite;
    // The outer optional says whether to change the time and the inner one holds the new value, so
    // an outer value holding none clears it.
    if (lastConnected) copy.m_lastConnected = *lastConnected;
    return copy;
}

nlohmann::ordered_json SavedDevice::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["schemaVersion"] = 1;
    json["peerId"] = m_peerId.toStdString();
    json["serverKey"] = m_serverKey.toStdString();
    json["alias"] = m_alias.toStdString();
    json["notes"] = m_notes.toStdString();
    json["group"] = m_group.toStdString();
    json["favorite"] = m_favorite;
    // A device never connected to is written with an explicit null, which fromJson reads the same
    // way as an absent member.
    json["lastConnected"] =
        m_lastConnected ? nlohmann::ordered_json(m_lastConnected->toIsoString().toStdString()) : nlohmann::ordered_json();
    return json;
}

SavedDevice SavedDevice::fromJson(const nlohmann::ordered_json& input) {
    auto invalid = [] { return FormatError(QStringLiteral("Invalid saved device")); };
    if (!input.is_object()) throw invalid();
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["notes"] = "";
    json["group"] = "";
    json["favorite"] = false;
    // Input members replace the defaults set above, so an absent "notes" becomes empty text but an
    // explicit null survives the merge and is rejected below. Unknown members are copied too, then
    // ignored.
    for (const auto& [k, v] : input.items()) json[k] = v;

    using namespace RecordRules;
    if (!json.contains("schemaVersion") || !isSchemaVersionOne(json["schemaVersion"])) throw invalid();
    const std::optional<QString> peerId = json.contains("peerId") ? storedPeerId(json["peerId"]) : std::nullopt;
    if (!peerId) throw invalid();
    if (!json.contains("serverKey") || !isServerKey(json["serverKey"])) throw invalid();
    // An absent alias becomes a null value, which the string check below rejects like any other
    // wrong type.
    const auto& alias = json.contains("alias") ? json["alias"] : nlohmann::ordered_json();
    if (!alias.is_string()) throw invalid();
    const QString aliasText = text(alias);
    // The length counts before trimming: a name at the limit with spaces around it is too long.
    if (aliasText.size() > aliasMaxLength || aliasText.trimmed().isEmpty()) throw invalid();
    const auto& notes = json["notes"];
    const auto& group = json["group"];
    const auto& favorite = json["favorite"];
    if (!notes.is_string() || text(notes).size() > notesMaxLength) throw invalid();
    if (!group.is_string() || text(group).size() > groupMaxLength) throw invalid();
    if (!favorite.is_boolean()) throw invalid();
    std::optional<UtcInstant> lastConnected;
    if (json.contains("lastConnected") && !json["lastConnected"].is_null()) {
        const auto& value = json["lastConnected"];
        if (!value.is_string()) throw FormatError(QStringLiteral("Invalid date format"));
        lastConnected = UtcInstant::parseIso(text(value));
    }
    return SavedDevice(*peerId, text(json["serverKey"]), aliasText.trimmed(), text(notes), text(group),
                       favorite.get<bool>(), lastConnected);
}

} // namespace corvana
