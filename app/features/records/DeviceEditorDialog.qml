import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// "Add device" / "Edit device": the ID (fixed once saved), name, group, notes and favourite mark
// of one saved device. Fields are checked on Save only; the editor keeps the values and the
// messages, and saves the device itself once the form is valid.
AppDialog {
    id: dialog
    objectName: "device-editor"
    property var editor

    heading: editor ? editor.title : ""
    closePolicy: Popup.CloseOnEscape

    AppTextField {
        id: idField
        fieldName: "editor-id"
        label: "Remote device ID"
        text: dialog.editor.idText
        enabled: dialog.editor.idEditable
        errorText: dialog.editor.idError
        Layout.preferredWidth: 440
        onEdited: {
            const caret = dialog.editor.editId(field.text, field.cursorPosition)
            if (field.text !== dialog.editor.idText) field.text = dialog.editor.idText
            field.cursorPosition = caret
        }
        onAccepted: dialog.save()
    }
    AppTextField {
        id: nameField
        fieldName: "editor-name"
        label: "Name"
        text: dialog.editor.alias
        maximumLength: dialog.editor.aliasMaxLength
        showCounter: true
        errorText: dialog.editor.nameError
        Layout.preferredWidth: 440
        onEdited: dialog.editor.alias = field.text
        onAccepted: dialog.save()
    }
    AppTextField {
        fieldName: "editor-group"
        label: "Group or label"
        text: dialog.editor.group
        maximumLength: dialog.editor.groupMaxLength
        Layout.preferredWidth: 440
        onEdited: dialog.editor.group = field.text
        onAccepted: dialog.save()
    }
    ColumnLayout {
        spacing: 4
        Layout.preferredWidth: 440
        AppText { text: "Notes"; textStyle: "labelMedium"; color: Theme.colors.onSurfaceVariant; Layout.leftMargin: 16 }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: notes.topPadding + notes.bottomPadding + 3 * Math.round(notes.font.pixelSize * Theme.lineHeight)
            TextArea {
                id: notes
                objectName: "editor-notes"
                text: dialog.editor.notes
                wrapMode: TextEdit.Wrap
                font: Theme.font("bodyLarge")
                color: Theme.colors.onSurface
                leftPadding: 16
                rightPadding: 16
                topPadding: 12
                bottomPadding: 12
                Accessible.name: "Notes"
                background: Rectangle {
                    radius: 8
                    color: Theme.colors.surfaceContainerLowest
                    border.width: notes.activeFocus ? 2 : 1
                    border.color: notes.activeFocus ? Theme.colors.primary : Theme.colors.outline
                }
                // The editor holds notes to their length; the field shows what it kept.
                onTextChanged: {
                    if (text === dialog.editor.notes) return
                    dialog.editor.notes = text
                    if (text !== dialog.editor.notes) {
                        text = dialog.editor.notes
                        cursorPosition = text.length
                    }
                }
            }
        }
    }
    CheckBox {
        objectName: "editor-favorite"
        text: "Favorite"
        checked: dialog.editor.favorite
        font: Theme.font("bodyLarge")
        onToggled: dialog.editor.favorite = checked
    }

    actions: [
        AppButton { objectName: "editor-cancel"; kind: "text"; text: "Cancel"; onClicked: dialog.close() },
        AppButton { objectName: "editor-save"; kind: "filled"; text: "Save"; onClicked: dialog.save() }
    ]

    function save() {
        if (editor.submit()) close()
    }
    onOpened: (editor.idEditable ? idField : nameField).field.forceActiveFocus()
    onClosed: destroy()
}
