#include "device_editor_view_model.h"

#include "features/home/device_id_formatter.h"

namespace corvana {

DeviceEditorViewModel::DeviceEditorViewModel(std::optional<SavedDevice> edited, QSet<QString> existingIds,
                                             QString serverKey, QObject* parent)
    : QObject(parent), m_edited(std::move(edited)), m_existingIds(std::move(existingIds)),
      m_serverKey(std::move(serverKey)), m_fields(DeviceEditorForm::initialFields(m_edited)) {}

QString DeviceEditorViewModel::title() const {
    return isNew() ? QStringLiteral("Add device") : QStringLiteral("Edit device");
}

void DeviceEditorViewModel::setField(QString DeviceEditorFields::*field, QString value) {
    if (m_fields.*field == value) return;
    m_fields.*field = std::move(value);
    Q_EMIT fieldsChanged();
}

void DeviceEditorViewModel::setIdText(const QString& text) {
    if (!isNew()) return;
    setField(&DeviceEditorFields::idText, DeviceEditorForm::formatIdInput(text));
}

int DeviceEditorViewModel::editId(const QString& text, int caret) {
    if (!isNew()) return caret;
    const DeviceIdFormatter::Edit edit = DeviceIdFormatter::apply(text, caret);
    setField(&DeviceEditorFields::idText, edit.text);
    return edit.caret;
}

void DeviceEditorViewModel::setAlias(const QString& text) {
    setField(&DeviceEditorFields::alias, text.left(SavedDevice::aliasMaxLength));
}

void DeviceEditorViewModel::setGroup(const QString& text) {
    setField(&DeviceEditorFields::group, text.left(SavedDevice::groupMaxLength));
}

void DeviceEditorViewModel::setNotes(const QString& text) {
    setField(&DeviceEditorFields::notes, text.left(SavedDevice::notesMaxLength));
}

void DeviceEditorViewModel::setFavorite(bool favorite) {
    if (m_fields.favorite == favorite) return;
    m_fields.favorite = favorite;
    Q_EMIT fieldsChanged();
}

bool DeviceEditorViewModel::submit() {
    m_errors = DeviceEditorForm::validate(m_fields, isNew(), m_existingIds);
    Q_EMIT errorsChanged();
    if (!m_errors.valid()) return false;
    m_result = DeviceEditorForm::build(m_fields, m_edited, m_serverKey);
    Q_EMIT accepted();
    return true;
}

} // namespace corvana
