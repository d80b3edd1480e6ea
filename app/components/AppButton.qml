import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// Filled, outlined, text or danger button: radius 12, filled and outlined at least 48 high,
// keyboard focus drawn as a 2-pixel border (on-primary on filled fills, primary otherwise).
Button {
    id: control
    property string kind: "filled"
    property string iconName
    readonly property bool solid: kind === "filled" || kind === "danger"
    readonly property color foreground: !enabled ? Theme.alpha(Theme.colors.onSurface, 0.38)
        : kind === "filled" ? Theme.colors.onPrimary
        : kind === "danger" ? Theme.colors.onError
        : Theme.colors.primary
    readonly property color fill: !solid ? "transparent"
        : !enabled ? Theme.alpha(Theme.colors.onSurface, 0.12)
        : kind === "danger" ? Theme.colors.error : Theme.colors.primary

    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    leftPadding: kind === "text" ? 12 : 24
    rightPadding: kind === "text" ? 12 : 24
    implicitHeight: kind === "text" ? 40 : 48
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    // A new icon cross-fades in over 180 ms.
    property string shownIcon: iconName
    onIconNameChanged: {
        if (shownIcon.length === 0) { shownIcon = iconName; return }
        iconSwap.restart()
    }
    SequentialAnimation {
        id: iconSwap
        NumberAnimation { target: icon; property: "opacity"; to: 0; duration: 90 }
        ScriptAction { script: control.shownIcon = control.iconName }
        NumberAnimation { target: icon; property: "opacity"; to: 1; duration: 90 }
    }

    background: Rectangle {
        radius: 12
        color: control.fill
        border.width: control.visualFocus ? 2 : (control.kind === "outlined" ? 1 : 0)
        border.color: control.visualFocus ? (control.solid ? Theme.colors.onPrimary : Theme.colors.primary)
                                          : Theme.colors.outline
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.foreground
            opacity: control.pressed ? 0.12 : control.hovered ? 0.08 : 0
        }
    }

    contentItem: RowLayout {
        spacing: 8
        AppIcon {
            id: icon
            name: control.shownIcon
            visible: control.iconName.length > 0
            size: 18
            color: control.foreground
        }
        AppText {
            text: control.text
            textStyle: "labelLarge"
            color: control.foreground
            wrapMode: Text.NoWrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
            Accessible.ignored: true
        }
    }
}
