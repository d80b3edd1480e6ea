import QtQuick
import Corvana

// The tooltip of the sharing strip. The strip's window is only as tall as the strip, so a tip
// always lies over some control; a popup tooltip there would swallow the press meant for the
// control beneath it. This one is drawn inside the strip and takes no input.
Rectangle {
    id: tip
    objectName: "banner-tip"
    property Item target: null
    property string text
    property bool armed: false

    function show(item, message) {
        target = item
        text = message
        armed = false
        delay.restart()
    }
    function hide(item) {
        if (target !== item) return
        delay.stop()
        armed = false
        target = null
    }

    visible: armed && target !== null && text.length > 0
    z: 100
    radius: 4
    color: Theme.colors.inverseSurface
    width: Math.min(label.implicitWidth + 16, parent.width - 8)
    height: label.implicitHeight + 8
    // Centred over the control when it fits, else under it, always inside the strip.
    x: {
        if (!target) return 0
        const centre = target.mapToItem(parent, target.width / 2, 0).x
        return Math.max(4, Math.min(parent.width - width - 4, centre - width / 2))
    }
    y: {
        if (!target) return 0
        const top = target.mapToItem(parent, 0, 0).y
        const above = top - height - 4
        return above >= 0 ? above : Math.min(parent.height - height, top + target.height + 4)
    }

    Timer { id: delay; interval: Theme.tooltipDelayMs; onTriggered: tip.armed = true }

    AppText {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, tip.parent ? tip.parent.width - 24 : implicitWidth)
        text: tip.text
        textStyle: "bodySmall"
        color: Theme.colors.onInverseSurface
        Accessible.ignored: true
    }
}
