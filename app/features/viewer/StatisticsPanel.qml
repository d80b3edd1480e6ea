import QtQuick
import QtQuick.Controls
import Corvana

// The five statistics lines over the picture; pointer presses go through to the remote screen.
Rectangle {
    id: panel
    objectName: "viewer-stats-panel"
    property QtObject viewer

    color: Theme.alpha(Theme.colors.scrim, 0.85)
    radius: 8
    implicitWidth: lines.implicitWidth + 24
    implicitHeight: lines.implicitHeight + 20

    Column {
        id: lines
        anchors.centerIn: parent
        spacing: 2
        Repeater {
            model: panel.viewer.statisticsLines
            AppText {
                objectName: "viewer-stats-line-" + index
                text: modelData
                textStyle: "bodySmall"
                color: Theme.palette.onStage
                wrapMode: Text.NoWrap
            }
        }
    }

    // Hovering shows the tooltip without taking presses from the input surface below.
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.delay: Theme.tooltipDelayMs
    ToolTip.text: panel.viewer.statisticsTooltip
}
