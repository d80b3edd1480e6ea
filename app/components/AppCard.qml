import QtQuick
import QtQuick.Layouts
import Corvana

// A themed card: surface-container-lowest, radius 12, 1-pixel outline-variant border, no
// elevation; its children stand in a column with `padding` on every side.
Rectangle {
    id: card
    default property alias content: column.data
    property int padding: 24
    property alias spacing: column.spacing

    color: Theme.colors.surfaceContainerLowest
    radius: 12
    border.width: 1
    border.color: Theme.colors.outlineVariant
    implicitHeight: column.implicitHeight + 2 * padding
    implicitWidth: column.implicitWidth + 2 * padding

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: card.padding
        spacing: 8
    }
}
