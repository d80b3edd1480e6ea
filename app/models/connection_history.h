#pragma once

#include "utc_instant.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace corvana {

enum class SessionDirection { outgoing, incoming };
enum class ConnectionRoute { direct, relayed, unknown };
enum class SessionOutcome { completed, declined, failed, wrongPassword };

QString enumName(SessionDirection value);
QString enumName(ConnectionRoute value);
QString enumName(SessionOutcome value);

// One finished connection attempt, in either direction, scoped to one signaling server.
class HistoryEntry {
public:
    static constexpr int idMaxLength = 128;
    static constexpr int aliasMaxLength = 80;

    HistoryEntry(QString id, QString peerId, QString serverKey, std::optional<QString> alias,
                 SessionDirection direction, UtcInstant startedAt, qint64 durationSeconds, ConnectionRoute route,
                 SessionOutcome outcome);

    const QString& id() const { return m_id; }
    const QString& peerId() const { return m_peerId; }
    const QString& serverKey() const { return m_serverKey; }
    const std::optional<QString>& alias() const { return m_alias; }
    SessionDirection direction() const { return m_direction; }
    UtcInstant startedAt() const { return m_startedAt; }
    qint64 durationSeconds() const { return m_durationSeconds; }
    ConnectionRoute route() const { return m_route; }
    SessionOutcome outcome() const { return m_outcome; }

    QString recordKey() const { return QStringLiteral("history:") + m_serverKey + QLatin1Char(':') + m_id; }

    HistoryEntry renamed(std::optional<QString> alias) const;

    nlohmann::ordered_json toJson() const;
    // Throws FormatError "Invalid history record", "Invalid date format", or std::invalid_argument
    // for a direction, route or outcome name that does not exist.
    static HistoryEntry fromJson(const nlohmann::ordered_json& json);

    bool operator==(const HistoryEntry&) const = default;

private:
    QString m_id;
    QString m_peerId;
    QString m_serverKey;
    std::optional<QString> m_alias;
    SessionDirection m_direction;
    UtcInstant m_startedAt;
    qint64 m_durationSeconds;
    ConnectionRoute m_route;
    SessionOutcome m_outcome;
};

// How many earlier connections with `peerId` count for the approval dialog: completed ones and
// any that stayed connected for at least a second.
int previousConnectionCount(const std::vector<HistoryEntry>& entries, const QString& peerId);

} // namespace corvana
