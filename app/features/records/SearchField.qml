import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// A search field with a leading search icon; its label stays as the placeholder.
TextField {
    id: field
    property string label

    Layout.fillWidth: true
    implicitHeight: 56
    topInset: 0
    bottomInset: 0
    leftPadding: 48
    rightPadding: 16
    font: Theme.font("bodyLarge")
    color: Theme.colors.onSurface
    selectionColor: Theme.alpha(Theme.colors.tertiary, 0.22)
    selectedTextColor: Theme.colors.onSurface
    placeholderText: label
    placeholderTextColor: Theme.colors.onSurfaceVariant
    Accessible.name: label

    background: Rectangle {
        radius: 8
        color: Theme.colors.surfaceContainerLowest
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.colors.primary : Theme.colors.outline
    }

    AppIcon {
        name: "search"
        size: 20
        x: 16
        anchors.verticalCenter: parent.verticalCenter
    }
}
