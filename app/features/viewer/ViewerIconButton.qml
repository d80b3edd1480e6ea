import QtQuick
import QtQuick.Controls
import Corvana

// An icon button of the viewer toolbar, drawn from a Material glyph; `selected` fills it.
AppIconButton {
    id: control
    property string glyph
    property bool selected: false
    property bool tonal: false

    iconColor: selected || tonal ? Theme.colors.onSecondaryContainer : Theme.colors.onSurfaceVariant
    Accessible.checkable: selected
    // A button that hides with its toolbar keeps its hover state; its tip must not stay behind.
    ToolTip.visible: hovered && tooltip.length > 0 && enabled && visible
    Accessible.checked: selected

    background: Rectangle {
        radius: width / 2
        color: control.selected || control.tonal ? Theme.colors.secondaryContainer
             : control.pressed ? Theme.alpha(control.iconColor, 0.12)
             : control.hovered ? Theme.alpha(control.iconColor, 0.08) : "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.colors.primary
    }
    contentItem: AppIcon {
        text: control.glyph
        size: control.iconSize
        color: control.enabled ? control.iconColor : Theme.alpha(Theme.colors.onSurface, 0.38)
    }
}
