import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// "Recently connected" on Home: the two most recently seen devices as chips for a quick
// reconnect, and "View all" for the Recent page.
ColumnLayout {
    id: strip
    objectName: "recent-strip"
    property AppActions appActions
    property Item page
    readonly property var vm: Records.recentStrip(strip)

    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        AppText { text: "Recently connected"; textStyle: "titleMedium"; Layout.fillWidth: true }
        AppButton {
            objectName: "view-all-recent"
            kind: "text"
            text: "View all"
            onClicked: Navigation.setDestination(Navigation.Recent)
        }
    }

    LoadingSkeleton { visible: strip.vm.status === "loading" }

    AppCard {
        objectName: "recent-strip-message"
        visible: strip.vm.message.length > 0
        Layout.fillWidth: true
        padding: 16
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            AppIcon {
                name: strip.vm.status === "error" ? "error_outline" : "history"
                color: strip.vm.status === "error" ? Theme.colors.error : Theme.colors.primary
            }
            AppText { text: strip.vm.message; Layout.fillWidth: true }
            AppButton {
                objectName: "recent-strip-retry"
                kind: "text"
                text: "Retry now"
                visible: strip.vm.status === "error"
                onClicked: strip.vm.retry()
            }
        }
    }

    Flow {
        objectName: "recent-strip-devices"
        visible: strip.vm.status === "data"
        spacing: 8
        Layout.fillWidth: true
        Repeater {
            model: strip.vm.devices
            AbstractButton {
                id: chip
                required property string peerId
                required property string title
                objectName: "recent-chip-" + peerId
                text: title
                enabled: strip.vm.canConnect
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                implicitHeight: 40
                implicitWidth: chipRow.implicitWidth + 32
                Accessible.role: Accessible.Button
                Accessible.name: title
                Accessible.description: "Connect again"
                ToolTip.text: "Connect again"
                ToolTip.visible: hovered
                ToolTip.delay: Theme.tooltipDelayMs
                onClicked: strip.appActions.connectToPeer(strip.page, peerId)
                background: Rectangle {
                    radius: 8
                    color: Theme.colors.surfaceContainerLowest
                    border.width: chip.visualFocus ? 2 : 1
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
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 8
                        AppIcon {
                            name: "desktop"
                            size: 18
                            color: chip.enabled ? Theme.colors.primary : Theme.alpha(Theme.colors.onSurface, 0.38)
                        }
                        AppText {
                            text: chip.title
                            textStyle: "labelLarge"
                            wrapMode: Text.NoWrap
                            color: chip.enabled ? Theme.colors.onSurface : Theme.alpha(Theme.colors.onSurface, 0.38)
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
