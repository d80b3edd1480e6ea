import QtQuick
import Corvana

// A button filled with the secondary container colour (the waiting view's "Retry screen").
AppButton {
    id: control
    kind: "outlined"
    background: Rectangle {
        radius: 12
        color: control.enabled ? Theme.colors.secondaryContainer : Theme.alpha(Theme.colors.onSurface, 0.12)
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.colors.primary
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.foreground
            opacity: control.pressed ? 0.12 : control.hovered ? 0.08 : 0
        }
    }
}
