import QtQuick
import QtQuick.Controls
import Corvana

// An icon-only button; its tooltip (after 400 ms) is also its accessible name.
AbstractButton {
    id: control
    property string iconName
    property string tooltip
    property color iconColor: Theme.colors.onSurfaceVariant
    property int iconSize: 20

    implicitWidth: 40
    implicitHeight: 40
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    Accessible.onPressAction: control.clicked()

    ToolTip.text: tooltip
    ToolTip.visible: hovered && tooltip.length > 0
    ToolTip.delay: Theme.tooltipDelayMs

    background: Rectangle {
        radius: width / 2
        color: control.pressed ? Theme.alpha(control.iconColor, 0.12)
             : control.hovered ? Theme.alpha(control.iconColor, 0.08) : "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.colors.primary
    }
    contentItem: AppIcon {
        name: control.iconName
        size: control.iconSize
        color: control.enabled ? control.iconColor : Theme.alpha(Theme.colors.onSurface, 0.38)
    }
}
