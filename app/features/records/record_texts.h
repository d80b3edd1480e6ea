#pragma once

#include "models/connection_history.h"
#include "models/saved_device.h"

#include <QString>

namespace corvana::RecordTexts {

// Notices of the records screens.
inline const QString saveFailed = QStringLiteral("The change could not be saved. Check local storage and try again.");
inline const QString exported = QStringLiteral("Address Book exported.");
inline const QString exportFailed =
    QStringLiteral("The address book could not be exported. Check the destination and try again.");
inline const QString importFailed = QStringLiteral(
    "The address book file could not be imported. Choose a version 1 JSON file under 1 MiB with valid device IDs.");
inline const QString deviceSaved = QStringLiteral("Device saved to Address Book.");
inline const QString preferencesSaveFailed =
    QStringLiteral("Preferences could not be saved. Check local storage and try again.");
inline const QString launchAtLoginFailed =
    QStringLiteral("Launch-at-login settings could not be changed. Check your OS permissions and try again.");

// "Imported 1 device." / "Imported 0 devices."
QString imported(int count);

// The name a history card shows: the alias, or the ID in groups of three.
QString historyTitle(const HistoryEntry& entry);
// "Outgoing · 2024-05-01 09:30 · 01:05 · Direct"
QString historyDetail(const HistoryEntry& entry);
QString directionLabel(SessionDirection direction);
QString routeLabel(ConnectionRoute route);
QString outcomeLabel(SessionOutcome outcome);

// "Last connected: 2024-05-01" or "Never connected".
QString lastConnectedLine(const SavedDevice& device);

} // namespace corvana::RecordTexts
