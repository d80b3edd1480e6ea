#include "record_texts.h"

#include "models/device_id.h"
#include "models/record_format.h"

namespace corvana::RecordTexts {

QString imported(int count) {
    return QStringLiteral("Imported %1 device%2.").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString historyTitle(const HistoryEntry& entry) {
    const QString alias = entry.alias().value_or(QString());
    return alias.isEmpty() ? DeviceId::format(entry.peerId()) : alias;
}

QString directionLabel(SessionDirection direction) {
    return direction == SessionDirection::outgoing ? QStringLiteral("Outgoing") : QStringLiteral("Incoming");
}

QString routeLabel(ConnectionRoute route) {
    switch (route) {
    case ConnectionRoute::direct:
        return QStringLiteral("Direct");
    case ConnectionRoute::relayed:
        return QStringLiteral("Relayed");
    case ConnectionRoute::unknown:
        break;
    }
    return QStringLiteral("Route unavailable");
}

QString outcomeLabel(SessionOutcome outcome) {
    switch (outcome) {
    case SessionOutcome::completed:
        return QStringLiteral("Completed");
    case SessionOutcome::declined:
        return QStringLiteral("Declined");
    case SessionOutcome::wrongPassword:
        return QStringLiteral("Wrong password");
    case SessionOutcome::failed:
        break;
    }
    return QStringLiteral("Failed");
}

QString historyDetail(const HistoryEntry& entry) {
    const QString separator = QStringLiteral(" · ");
    return directionLabel(entry.direction()) + separator + RecordFormat::date(entry.startedAt()) + QLatin1Char(' ') +
           RecordFormat::time(entry.startedAt()) + separator + RecordFormat::duration(entry.durationSeconds()) +
           separator + routeLabel(entry.route());
}

QString lastConnectedLine(const SavedDevice& device) {
    if (!device.lastConnected()) return QStringLiteral("Never connected");
    return QStringLiteral("Last connected: ") + RecordFormat::date(*device.lastConnected());
}

} // namespace corvana::RecordTexts
