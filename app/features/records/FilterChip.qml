import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// A choice chip: outlined, or filled in the secondary container with a check when selected.
AbstractButton {
    id: chip
    property bool selected: false

    implicitHeight: 32
    implicitWidth: row.implicitWidth + 24
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.RadioButton
    Accessible.name: text
    Accessible.checked: selected

    background: Rectangle {
        radius: 8
        color: chip.selected ? Theme.colors.secondaryContainer : "transparent"
        border.width: chip.visualFocus ? 2 : (chip.selected ? 0 : 1)
        border.color: chip.visualFocus ? Theme.colors.primary : Theme.colors.outline
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.colors.onSurface
            opacity: chip.pressed ? 0.12 : chip.hovered ? 0.08 : 0
        }
    }
    contentItem: Item {
        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 6
            AppIcon {
                name: "check_circle"
                size: 16
                visible: chip.selected
                color: Theme.colors.onSecondaryContainer
            }
            AppText {
                text: chip.text
                textStyle: "labelLarge"
                wrapMode: Text.NoWrap
                color: chip.selected ? Theme.colors.onSecondaryContainer : Theme.colors.onSurfaceVariant
                Accessible.ignored: true
            }
        }
    }
}
