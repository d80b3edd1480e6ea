import QtQuick
import Corvana

// The surface under menus and drop-down lists: surface-container, radius 4, a soft shadow.
// Drawn from plain rectangles because the toolkit's shadow is a shader effect, which the
// software renderer cannot draw, and the whole surface would vanish with it.
Item {
    id: surface
    implicitWidth: 200
    implicitHeight: 48

    Repeater {
        model: 3
        Rectangle {
            required property int index
            readonly property int spread: index + 1
            x: -spread
            y: -spread + 2
            width: surface.width + 2 * spread
            height: surface.height + 2 * spread
            radius: 4 + spread
            color: Theme.alpha(Theme.colors.shadow, 0.12 / spread)
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: Theme.colors.surfaceContainer
    }
}
