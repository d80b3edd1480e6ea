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
        // The track and handle in the theme's own colours: primary when on, outlined when off.
        indicator: Rectangle {
            implicitWidth: 52
            implicitHeight: 32
            x: toggle.leftPadding
            y: (toggle.height - height) / 2
            radius: 16
            color: !toggle.enabled ? Theme.alpha(Theme.colors.onSurface, 0.12)
                 : toggle.checked ? Theme.colors.primary : Theme.colors.surfaceContainerHighest
            border.width: toggle.checked ? 0 : 2
            border.color: toggle.enabled ? Theme.colors.outline : Theme.alpha(Theme.colors.onSurface, 0.12)
            Rectangle {
                readonly property int size: toggle.checked ? 24 : 16
                width: size
                height: size
                radius: size / 2
                x: toggle.checked ? parent.width - width - 4 : 8
                anchors.verticalCenter: parent.verticalCenter
                color: !toggle.enabled ? Theme.alpha(Theme.colors.onSurface, 0.38)
                     : toggle.checked ? Theme.colors.onPrimary : Theme.colors.outline
                Behavior on x { NumberAnimation { duration: 120 } }
            }
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: "transparent"
                border.width: toggle.visualFocus ? 2 : 0
                border.color: Theme.colors.primary
                anchors.margins: -3
            }
        }
        onToggled: {
            const on = checked
            checked = Qt.binding(function () { return row.checked })
            row.toggled(on)
        }
    }
}
