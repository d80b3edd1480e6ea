import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// 48 high, surface-container-low: a draggable left part (logo, title, status dot; a double
// click maximises or restores) and the window buttons.
Rectangle {
    id: bar
    objectName: "title-bar"
    property WindowActions windowActions

    implicitHeight: 48
    color: Theme.colors.surfaceContainerLow

    // The left part moves the window; a double click maximises or restores it.
    Item {
        objectName: "title-drag-area"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: buttons.left
        DragHandler {
            target: null
            onActiveChanged: if (active) bar.windowActions.startDragging()
        }
        TapHandler { onDoubleTapped: bar.windowActions.toggleMaximized() }
    }

    RowLayout {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
        AppLogo { size: 24 }
        AppText { text: "Corvana"; textStyle: "titleMedium"; Layout.leftMargin: 12; wrapMode: Text.NoWrap }
        Rectangle {
            id: dot
            objectName: "signaling-dot"
            Layout.leftMargin: 16
            width: 8
            height: 8
            radius: 4
            color: Signaling.online ? Theme.palette.success
                 : Signaling.isError ? Theme.colors.error : Theme.palette.warning
            Accessible.role: Accessible.Indicator
            Accessible.name: Signaling.statusLabel
            HoverHandler { id: dotHover }
            ToolTip.text: Signaling.statusLabel
            ToolTip.visible: dotHover.hovered
            ToolTip.delay: Theme.tooltipDelayMs
        }
    }

    RowLayout {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
        AppIconButton {
            objectName: "minimize-button"
            iconName: "minus"
            tooltip: "Minimize to tray"
            onClicked: bar.windowActions.minimizeToTray()
        }
        AppIconButton {
            objectName: "maximize-button"
            iconName: "square"
            tooltip: "Maximize or restore"
            onClicked: bar.windowActions.toggleMaximized()
        }
        AppIconButton {
            objectName: "close-button"
            iconName: "close"
            tooltip: "Close"
            onClicked: bar.windowActions.closeWindow()
        }
    }
}
