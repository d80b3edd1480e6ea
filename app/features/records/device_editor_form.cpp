#include "device_editor_form.h"

#include "models/device_id.h"

namespace corvana::DeviceEditorForm {

QString formatIdInput(const QString& typed) { return DeviceId::format(DeviceId::digits(typed).left(9)); }

DeviceEditorFields initialFields(const std::optional<SavedDevice>& edited) {
    if (!edited) return {};
    return DeviceEditorFields{DeviceId::format(edited->peerId()), edited->alias(), edited->group(), edited->notes(),
                              edited->favorite()};
}

DeviceEditorErrors validate(const DeviceEditorFields& fields, bool isNew, const QSet<QString>& existingIds) {
    DeviceEditorErrors errors;
    errors.id = DeviceId::validate(fields.idText);
    if (!errors.id && isNew && existingIds.contains(DeviceId::digits(fields.idText))) errors.id = alreadySaved;
    if (fields.alias.trimmed().isEmpty()) errors.name = enterName;
    return errors;
}

SavedDevice build(const DeviceEditorFields& fields, const std::optional<SavedDevice>& edited, const QString& serverKey) {
    // An edited entry never changes its ID, whatever the (disabled) field holds.
    const QString peerId = edited ? edited->peerId() : DeviceId::digits(fields.idText);
    return SavedDevice(peerId, serverKey, fields.alias.trimmed(), fields.notes.trimmed(), fields.group.trimmed(),
                       fields.favorite, edited ? edited->lastConnected() : std::nullopt);
}

} // namespace corvana::DeviceEditorForm
