import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// A page's content: aligned top-centre, at most 1200 wide, 32 of space on every side, inside a
// vertical scroll view when `scrollable`.
Item {
    id: body
    default property alias content: column.data
    property bool scrollable: true
    readonly property int maxWidth: 1200
    readonly property int margin: 32
    readonly property real contentWidth: Math.min(maxWidth, width - 2 * margin)

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * body.margin
        interactive: body.scrollable && contentHeight > height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: body.scrollable ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        ColumnLayout {
            id: column
            x: (flick.width - width) / 2
            y: body.margin
            width: body.contentWidth
            spacing: 0
        }
    }
}
