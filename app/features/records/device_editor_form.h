#pragma once

#include "models/saved_device.h"

#include <QSet>
#include <QString>

#include <optional>

namespace corvana {

// What the device editor's fields hold when "Save" is pressed.
struct DeviceEditorFields {
    QString idText;
    QString alias;
    QString group;
    QString notes;
    bool favorite = false;
};

// The message under each field, none where the field is fine.
struct DeviceEditorErrors {
    std::optional<QString> id;
    std::optional<QString> name;

    bool valid() const { return !id && !name; }
};

namespace DeviceEditorForm {

inline const QString alreadySaved = QStringLiteral("This device is already saved. Edit its existing entry.");
inline const QString enterName = QStringLiteral("Enter a name for this device.");

// The ID field's formatter: digits only, at most nine, grouped in threes.
QString formatIdInput(const QString& typed);

// The fields of a fresh editor: the edited device's values, or empty ones for a new device.
DeviceEditorFields initialFields(const std::optional<SavedDevice>& edited);

// Validation on "Save". A new device's ID must not already be saved in this scope
// (`existingIds`, the current scope's peer IDs); an edited entry keeps its ID.
DeviceEditorErrors validate(const DeviceEditorFields& fields, bool isNew, const QSet<QString>& existingIds);

// The device the dialog returns for valid fields: texts trimmed, the ID's digits, the scope
// key, and the edited device's last-connected time (none for a new one).
SavedDevice build(const DeviceEditorFields& fields, const std::optional<SavedDevice>& edited, const QString& serverKey);

} // namespace DeviceEditorForm

} // namespace corvana
