import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// "Rename": one "Alias" field (at most 80 characters, counter shown); Save or Enter returns the
// trimmed text, Cancel returns nothing.
AppDialog {
    id: dialog
    objectName: "alias-dialog"
    property string alias
    property bool answered: false
    readonly property int maxLength: 80
    signal finished(var result)

    heading: "Rename"

    AppTextField {
        id: field
        fieldName: "alias-field"
        label: "Alias"
        text: dialog.alias
        maximumLength: dialog.maxLength
        showCounter: true
        Layout.preferredWidth: 420
        onAccepted: dialog.save()
        onEdited: errorText = ""
    }

    actions: [
        AppButton { objectName: "alias-cancel"; kind: "text"; text: "Cancel"; onClicked: dialog.respond(undefined) },
        AppButton { objectName: "alias-save"; kind: "filled"; text: "Save"; onClicked: dialog.save() }
    ]

    function save() {
        if (field.text.length > maxLength) {
            field.errorText = "Use 80 characters or fewer."
            return
        }
        respond(field.text.trim())
    }
    function respond(result) {
        if (answered) return
        answered = true
        finished(result)
        close()
    }
    onOpened: field.field.forceActiveFocus()
    onClosed: respond(undefined)
}
