import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// A switch with a title and one explanatory line; toggled(on) reports the user's flip, and the
// switch then shows `checked` as the caller holds it.
RowLayout {
    id: row
    property string title
    property string detail
    property bool checked
    property alias control: toggle
    signal toggled(bool on)

    Layout.fillWidth: true
    spacing: 16

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        AppText { text: row.title; textStyle: "bodyLarge"; Layout.fillWidth: true }
        AppText {
            objectName: row.objectName.length > 0 ? row.objectName + "-detail" : ""
            text: row.detail
            textStyle: "bodySmall"
            color: Theme.colors.onSurfaceVariant
            Layout.fillWidth: true
        }
    }
    Switch {
        id: toggle
        objectName: row.objectName.length > 0 ? row.objectName + "-switch" : ""
        checked: row.checked
        Accessible.name: row.title
        onToggled: {
            const on = checked
            checked = Qt.binding(function () { return row.checked })
            row.toggled(on)
        }
    }
}
