import QtQuick
import QtQuick.Layouts
import Corvana

// The placeholder of a list that is still loading: three rounded 48-high bars, one under the other.
ColumnLayout {
    objectName: "loading-skeleton"
    Layout.fillWidth: true
    spacing: 12
    Accessible.role: Accessible.Indicator
    Accessible.name: "Loading"

    Repeater {
        model: 3
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 48
            radius: 12
            color: Theme.colors.surfaceContainerHighest
        }
    }
}
