#pragma once

#include "device_editor_form.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace corvana {

// The device editor dialog: its fields, the messages "Save" produces, and the device it
// returns. Validation runs only on submit(), as the dialog asks; editing a field afterwards
// keeps the message until the next submit.
class DeviceEditorViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool isNew READ isNew CONSTANT)
    Q_PROPERTY(bool idEditable READ isNew CONSTANT)
    Q_PROPERTY(QString idText READ idText WRITE setIdText NOTIFY fieldsChanged)
    Q_PROPERTY(QString alias READ alias WRITE setAlias NOTIFY fieldsChanged)
    Q_PROPERTY(QString group READ group WRITE setGroup NOTIFY fieldsChanged)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY fieldsChanged)
    Q_PROPERTY(bool favorite READ favorite WRITE setFavorite NOTIFY fieldsChanged)
    Q_PROPERTY(QString idError READ idError NOTIFY errorsChanged)
    Q_PROPERTY(QString nameError READ nameError NOTIFY errorsChanged)
    Q_PROPERTY(int aliasMaxLength READ aliasMaxLength CONSTANT)
    Q_PROPERTY(int groupMaxLength READ groupMaxLength CONSTANT)
    Q_PROPERTY(int notesMaxLength READ notesMaxLength CONSTANT)
public:
    // `existingIds`: the peer IDs saved in the current scope; `serverKey`: that scope.
    DeviceEditorViewModel(std::optional<SavedDevice> edited, QSet<QString> existingIds, QString serverKey,
                          QObject* parent = nullptr);

    QString title() const;
    bool isNew() const { return !m_edited.has_value(); }
    QString idText() const { return m_fields.idText; }
    QString alias() const { return m_fields.alias; }
    QString group() const { return m_fields.group; }
    QString notes() const { return m_fields.notes; }
    bool favorite() const { return m_fields.favorite; }
    QString idError() const { return m_errors.id.value_or(QString()); }
    QString nameError() const { return m_errors.name.value_or(QString()); }
    static int aliasMaxLength() { return SavedDevice::aliasMaxLength; }
    static int groupMaxLength() { return SavedDevice::groupMaxLength; }
    static int notesMaxLength() { return SavedDevice::notesMaxLength; }

    // The ID goes through the formatter; texts are held to their field's length, as the field
    // itself does. The ID of an existing entry cannot change.
    void setIdText(const QString& text);
    void setAlias(const QString& text);
    void setGroup(const QString& text);
    void setNotes(const QString& text);
    void setFavorite(bool favorite);
    // One edit of the ID field, as the Home screen's ID field formats it: stores the formatted
    // text and returns where the caret goes (after the same digits it stood after).
    Q_INVOKABLE int editId(const QString& text, int caret);

    // "Save": validates; when valid, keeps the result and emits accepted(). Returns whether the
    // form was valid.
    Q_INVOKABLE bool submit();

    const std::optional<SavedDevice>& result() const { return m_result; }
    const std::optional<SavedDevice>& edited() const { return m_edited; }

Q_SIGNALS:
    void fieldsChanged();
    void errorsChanged();
    void accepted();

private:
    void setField(QString DeviceEditorFields::*field, QString value);

    std::optional<SavedDevice> m_edited;
    QSet<QString> m_existingIds;
    QString m_serverKey;
    DeviceEditorFields m_fields;
    DeviceEditorErrors m_errors;
    std::optional<SavedDevice> m_result;
};

} // namespace corvana
