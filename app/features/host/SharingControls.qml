import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// The host's sharing strip over SharingBannerViewModel: an error-coloured stripe on the left, a
// left part that drags the window, and (expanded) the control switch, the capture indicator and
// the permission button, then collapse and Disconnect in both forms.
Rectangle {
    id: strip
    objectName: "sharing-controls"
    required property SharingBannerViewModel banner
    readonly property bool collapsed: banner.collapsed

    color: Theme.colors.surfaceContainerHigh
    implicitHeight: collapsed ? 56 : 88

    Rectangle {
        objectName: "sharing-stripe"
        width: 4
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        color: Theme.colors.error
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4 + (strip.collapsed ? 12 : 16)
        anchors.rightMargin: strip.collapsed ? 8 : 16
        spacing: strip.collapsed ? 4 : 8

        // Pressing and dragging here moves the whole window.
        Item {
            id: leftPart
            objectName: "sharing-drag-area"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Accessible.role: Accessible.StaticText
            Accessible.name: titleText.text

            RowLayout {
                anchors.fill: parent
                spacing: 12
                AppIcon {
                    objectName: "sharing-icon"
                    name: "screen_share"
                    size: 24
                    color: Theme.colors.error
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 2
                    AppText {
                        id: titleText
                        objectName: "sharing-title"
                        text: strip.banner.title
                        textStyle: "titleSmall"
                        wrapMode: Text.NoWrap
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                    AppText {
                        id: errorLine
                        objectName: "sharing-error"
                        visible: !strip.collapsed && strip.banner.errorMessage.length > 0
                        text: strip.banner.errorMessage
                        textStyle: "bodySmall"
                        color: Theme.colors.error
                        wrapMode: Text.NoWrap
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        objectName: "sharing-peer-line"
                        visible: !strip.collapsed && strip.banner.errorMessage.length === 0
                        spacing: 0
                        Layout.fillWidth: true
                        AppText {
                            objectName: "sharing-peer"
                            text: strip.banner.peerPrefix
                            textStyle: "bodySmall"
                            color: Theme.colors.onSurfaceVariant
                            wrapMode: Text.NoWrap
                        }
                        SessionTimer {
                            objectName: "sharing-timer"
                            textStyle: "bodySmall"
                            color: Theme.colors.onSurfaceVariant
                            wrapMode: Text.NoWrap
                            elapsedSeconds: function () { return strip.banner.elapsedSeconds() }
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            MouseArea {
                id: dragArea
                objectName: "sharing-drag-handle"
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.SizeAllCursor
                acceptedButtons: Qt.LeftButton
                onPressed: {
                    tip.hide(leftPart)
                    strip.banner.startDragging()
                }
                // Over the error line the tip is the whole message; elsewhere the title's tooltip.
                property bool overError: false
                function follow(x, y) {
                    const point = mapToItem(errorLine, x, y)
                    const over = errorLine.visible && errorLine.contains(point)
                    if (over === overError && tip.target === leftPart) return
                    overError = over
                    tip.show(leftPart, over ? strip.banner.errorMessage : strip.banner.titleTooltip)
                }
                onPositionChanged: function (mouse) { follow(mouse.x, mouse.y) }
                onContainsMouseChanged: containsMouse ? follow(mouseX, mouseY) : tip.hide(leftPart)
            }
        }

        // The switch explains itself in its tooltip also while it is disabled.
        Item {
            objectName: "sharing-control"
            visible: !strip.collapsed
            implicitWidth: controlRow.implicitWidth
            implicitHeight: controlRow.implicitHeight
            HoverHandler {
                onHoveredChanged: hovered ? tip.show(parent, strip.banner.controlTooltip) : tip.hide(parent)
            }

            RowLayout {
                id: controlRow
                anchors.fill: parent
                spacing: 4
                Switch {
                    id: controlSwitch
                    objectName: "sharing-control-switch"
                    checked: strip.banner.controlAllowed
                    enabled: strip.banner.controlSwitchEnabled
                    Accessible.name: strip.banner.controlLabel
                    onToggled: {
                        const allowed = checked
                        // Shows the session's state, not the click, until the change lands.
                        checked = Qt.binding(function () { return strip.banner.controlAllowed })
                        strip.banner.setAllowControl(allowed)
                    }
                }
                AppText {
                    objectName: "sharing-control-label"
                    text: strip.banner.controlLabel
                    textStyle: "labelLarge"
                    wrapMode: Text.NoWrap
                    color: controlSwitch.enabled ? Theme.colors.onSurface : Theme.alpha(Theme.colors.onSurface, 0.38)
                    Accessible.ignored: true
                }
            }
        }

        Item {
            objectName: "sharing-capture-indicator"
            visible: !strip.collapsed
            implicitWidth: 32
            implicitHeight: 32
            Accessible.role: Accessible.StaticText
            Accessible.name: strip.banner.indicatorTooltip
            AppIcon {
                anchors.centerIn: parent
                name: strip.banner.captureExcluded ? "visibility_off" : "info_outline"
                size: 20
            }
            HoverHandler {
                onHoveredChanged: hovered ? tip.show(parent, strip.banner.indicatorTooltip) : tip.hide(parent)
            }
        }

        AppIconButton {
            id: permissionButton
            objectName: "sharing-permissions"
            ToolTip.visible: false
            onHoveredChanged: hovered ? tip.show(permissionButton, tooltip) : tip.hide(permissionButton)
            visible: !strip.collapsed && strip.banner.permissionButtonVisible
            iconName: "admin_panel_settings"
            tooltip: "Open host permission settings"
            onClicked: strip.banner.openPermissionSettings()
        }

        AppIconButton {
            id: collapseButton
            objectName: "sharing-collapse"
            ToolTip.visible: false
            onHoveredChanged: hovered ? tip.show(collapseButton, tooltip) : tip.hide(collapseButton)
            iconName: strip.collapsed ? "unfold_more" : "unfold_less"
            tooltip: strip.banner.collapseTooltip
            onClicked: {
                tip.hide(collapseButton)
                strip.banner.toggleCollapsed()
            }
        }

        AppIconButton {
            id: compactDisconnect
            objectName: "sharing-disconnect-compact"
            ToolTip.visible: false
            onHoveredChanged: hovered ? tip.show(compactDisconnect, tooltip) : tip.hide(compactDisconnect)
            visible: strip.collapsed
            iconName: "stop"
            iconColor: Theme.colors.error
            tooltip: "Disconnect"
            onClicked: strip.banner.disconnect()
        }

        AppButton {
            objectName: "sharing-disconnect"
            visible: !strip.collapsed
            kind: "danger"
            iconName: "stop"
            text: "Disconnect"
            onClicked: strip.banner.disconnect()
        }
    }

    BannerTip { id: tip }
}
