import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// The bar across the top of the viewer: peer, status, quality, panel and window buttons,
// Ctrl+Alt+Del and Disconnect, then the control line and the session's error.
Rectangle {
    id: bar
    objectName: "viewer-toolbar"
    property QtObject viewer
    // Takes keyboard focus off the input surface (which releases held keys on the host).
    signal releaseFocus()
    signal hideRequested()
    signal fullscreenRequested()

    readonly property string glyphStats: "\ue4fc"
    readonly property string glyphFullscreen: "\ue5d0"
    readonly property string glyphFullscreenExit: "\ue5d1"
    readonly property string glyphExpandLess: "\ue5ce"

    color: Theme.colors.surfaceContainer
    implicitHeight: content.implicitHeight + 16

    // Presses and hovering that no control takes stop here, never reaching the remote screen.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.ArrowCursor
    }

    // Elevation 2: a soft shadow under the bar.
    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.bottom }
        height: 6
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.alpha(Theme.colors.shadow, 0.28) }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    ColumnLayout {
        id: content
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8; leftMargin: 16; rightMargin: 16 }
        spacing: 0

        Flow {
            Layout.fillWidth: true
            spacing: 8

            AppText {
                objectName: "viewer-peer"
                height: 40
                verticalAlignment: Text.AlignVCenter
                text: bar.viewer.peerLabel
                textStyle: "titleMedium"
                color: Theme.colors.onSurface
            }
            Item {
                width: chip.implicitWidth
                height: 40
                StatusChip {
                    id: chip
                    objectName: "viewer-status-chip"
                    anchors.verticalCenter: parent.verticalCenter
                    label: bar.viewer.chipLabel
                    tone: bar.viewer.chipSuccess ? Theme.Success : Theme.Warning
                }
            }
            Row {
                spacing: 8
                height: 40
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Quality"
                    textStyle: "labelLarge"
                    color: Theme.colors.onSurfaceVariant
                }
                ComboBox {
                    id: quality
                    objectName: "viewer-quality"
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 128
                    flat: true
                    model: ["Low", "Medium", "High"]
                    currentIndex: bar.viewer.qualityIndex
                    enabled: bar.viewer.qualityEnabled
                    Accessible.name: "Quality"
                    popup.background: PopupSurface {}
                    onActivated: (index) => {
                        bar.viewer.chooseQuality(index)
                        // Show the session's quality until the host applies the new one.
                        currentIndex = Qt.binding(() => bar.viewer.qualityIndex)
                    }
                }
                AppText {
                    objectName: "viewer-quality-pending"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: bar.viewer.qualityPending
                    text: "Applying…"
                    textStyle: "labelSmall"
                    color: Theme.colors.onSurfaceVariant
                }
            }
            ViewerIconButton {
                objectName: "viewer-stats"
                glyph: bar.glyphStats
                tooltip: "Stats"
                selected: bar.viewer.statsShown
                onClicked: bar.viewer.toggleStats()
            }
            ViewerIconButton {
                objectName: "viewer-fullscreen"
                glyph: bar.viewer.fullscreen ? bar.glyphFullscreenExit : bar.glyphFullscreen
                tooltip: bar.viewer.fullscreen ? "Exit fullscreen (Esc)" : "Fullscreen (F11)"
                onClicked: bar.fullscreenRequested()
            }
            ViewerIconButton {
                objectName: "viewer-hide-toolbar"
                glyph: bar.glyphExpandLess
                tooltip: "Hide session toolbar"
                onClicked: bar.hideRequested()
            }
            // The tip hangs on a wrapper: a disabled button sees no hovering, yet it must still
            // explain itself.
            Item {
                objectName: "viewer-ctrl-alt-del-tip"
                width: cad.implicitWidth
                height: 40
                HoverHandler { id: cadHover }
                ToolTip.visible: cadHover.hovered
                ToolTip.delay: Theme.tooltipDelayMs
                ToolTip.text: bar.viewer.secureAttentionTooltip
                AppButton {
                    id: cad
                    objectName: "viewer-ctrl-alt-del"
                    anchors.fill: parent
                    kind: "text"
                    text: "Send Ctrl+Alt+Del"
                    enabled: bar.viewer.secureAttentionEnabled
                    Accessible.description: bar.viewer.secureAttentionTooltip
                    onClicked: bar.viewer.sendSecureAttention()
                }
            }
            DangerButton {
                objectName: "viewer-disconnect"
                text: "Disconnect"
                implicitHeight: 40
                onClicked: bar.viewer.disconnect()
            }
        }

        Item { implicitHeight: 4 }

        AppText {
            objectName: "viewer-control-line"
            Layout.fillWidth: true
            text: bar.viewer.controlLine
            textStyle: "bodySmall"
            color: Theme.colors.onSurfaceVariant
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        AppText {
            objectName: "viewer-error-line"
            Layout.fillWidth: true
            visible: text.length > 0
            text: bar.viewer.errorLine
            textStyle: "bodySmall"
            color: Theme.colors.error
            wrapMode: Text.Wrap
        }
    }

    // Any press on the bar first takes keyboard focus away, then reaches the control under it.
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.ArrowCursor
        onPressed: (mouse) => {
            bar.releaseFocus()
            mouse.accepted = false
        }
    }
}
