/*
 * Converts connection records to and from JSON and counts earlier connections with a peer. Enum
 * values are stored as names from arrays indexed by the enum's number, and the same arrays serve
 * writing and reading. Reading throws at the first field it refuses, so no partly filled entry
 * comes out.
 */
#include "connection_history.h"

#include "format_error.h"
#include "saved_device.h"

#include <array>
#include <stdexcept>

namespace corvana {

namespace {

// Casts the index of the matching name to the enum: "relayed" is at index 1 and becomes
// ConnectionRoute::relayed. The match is exact, including case.
template <typename Enum, std::size_t N>
Enum byName(const nlohmann::ordered_json& value, const std::array<const char*, N>& names) {
    if (value.is_string()) {
        const std::string& name = value.get_ref<const std::string&>();
        for (std::size_t i = 0; i < N; ++i) {
            if (name == names[i]) return static_cast<Enum>(i);
        }
        throw std::invalid_argument("No enum value with that name: \"" + name + "\"");
    }
    // A value that is not a string is quoted as JSON text, so a missing field reads as null in the
    // message.
    throw std::invalid_argument("No enum value with that name: " + value.dump());
}

// The order must follow the enumerators in the header, because both conversions go by position.
// Changing a name here makes records stored under the old one unreadable.
constexpr std::array<const char*, 2> directionNames{"outgoing", "incoming"};
constexpr std::array<const char*, 3> routeNames{"direct", "relayed", "unknown"};
constexpr std::array<const char*, 4> outcomeNames{"completed", "declined", "failed", "wrongPassword"};

} // namespace

// The value indexes the array directly, so it must be one of the declared enumerators.
QString enumName(SessionDirection value) { return QString::fromLatin1(directionNames[std::size_t(value)]); }
QString enumName(ConnectionRoute value) { return QString::fromLatin1(routeNames[std::size_t(value)]); }
QString enumName(SessionOutcome value) { return QString::fromLatin1(outcomeNames[std::size_t(value)]); }

HistoryEntry::HistoryEntry(QString id, QString peerId, QString serverKey, std::optional<QString> alias,
                           SessionDirection direction, UtcInstant startedAt, qint64 durationSeconds,
                           ConnectionRoute route, SessionOutcome outcome)
    : m_id(std::move(id)), m_peerId(std::move(peerId)), m_serverKey(std::move(serverKey)), m_alias(std::move(alias)),
      m_direction(direction), m_startedAt(startedAt), m_durationSeconds(durationSeconds), m_route(route),
      m_outcome(outcome) {}

// This entry keeps its alias; none clears it in the copy. Since id and server key are unchanged,
// both share one recordKey().
HistoryEntry HistoryEntry::renamed(std::optional<QString> alias) const {
    HistoryEntry copy = *this;
    copy.m_alias = std::move(alias);
    return copy;
}

nlohmann::ordered_json HistoryEntry::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["schemaVersion"] = 1;
    json["id"] = m_id.toStdString();
    json["peerId"] = m_peerId.toStdString();
    json["serverKey"] = m_serverKey.toStdString();
    // A missing alias is written as null, which fromJson() treats the same as an absent member.
    json["alias"] = m_alias ? nlohmann::ordered_json(m_alias->toStdString()) : nlohmann::ordered_json();
    json["direction"] = enumName(m_direction).toStdString();
    json["startedAt"] = m_startedAt.toIsoString().toStdString();
    json["durationSeconds"] = m_durationSeconds;
    json["route"] = enumName(m_route).toStdString();
    json["outcome"] = enumName(m_outcome).toStdString();
    return json;
}

HistoryEntry HistoryEntry::fromJson(const nlohmann::ordered_json& json) {
    auto invalid = [] { return FormatError(QStringLiteral("Invalid history record")); };
    using namespace RecordRules;
    if (!json.is_object()) throw invalid();
    // An absent member comes back as null, so the type checks below also catch missing fields.
    auto field = [&](const char* name) -> nlohmann::ordered_json {
        const auto it = json.find(name);
        return it == json.end() ? nlohmann::ordered_json() : *it;
    };
    if (!isSchemaVersionOne(field("schemaVersion"))) throw invalid();
    const auto id = field("id");
    // The type test comes first so that text() is called on a string only.
    if (!id.is_string() || text(id).size() > idMaxLength) throw invalid();
    if (!isServerKey(field("serverKey"))) throw invalid();
    const std::optional<QString> peerId = storedPeerId(field("peerId"));
    if (!peerId) throw invalid();
    const auto duration = field("durationSeconds");
    // A real such as 5.0 is refused, while 0 is accepted. An unsigned number above the qint64
    // range turns negative in the conversion and is refused as well.
    if (!duration.is_number_integer() || duration.get<qint64>() < 0) throw invalid();
    const auto alias = field("alias");
    std::optional<QString> aliasText;
    if (alias.is_string()) {
        aliasText = text(alias);
        if (aliasText->size() > aliasMaxLength) throw invalid();
    } else if (!alias.is_null()) {
        throw invalid();
    }
    // An unknown name leaves as std::invalid_argument, which is not a FormatError, so a caller
    // that must survive a bad record has to catch both.
    const auto direction = byName<SessionDirection>(field("direction"), directionNames);
    const auto route = byName<ConnectionRoute>(field("route"), routeNames);
    const auto outcome = byName<SessionOutcome>(field("outcome"), outcomeNames);
    const auto startedAt = field("startedAt");
    if (!startedAt.is_string()) throw FormatError(QStringLiteral("Invalid date format"));
    return HistoryEntry(text(id), *peerId, text(field("serverKey")), aliasText, direction,
                        UtcInstant::parseIso(text(startedAt)), duration.get<qint64>(), route, outcome);
}

int previousConnectionCount(const std::vector<HistoryEntry>& entries, const QString& peerId) {
    int count = 0;
    for (const HistoryEntry& entry : entries) {
        // A failed entry of 5 seconds counts, a declined one of 0 does not, and a completed one
        // counts even at 0. The server key is not compared, so entries of several servers are
        // counted together.
        if (entry.peerId() == peerId &&
            (entry.outcome() == SessionOutcome::completed || entry.durationSeconds() >= 1)) {
            ++count;
        }
    }
    return count;
}

} // namespace corvana
