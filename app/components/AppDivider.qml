import QtQuick
import QtQuick.Layouts
import Corvana

// A 1-pixel outline-variant line with 12 of space on each side (24 in all).
Rectangle {
    Layout.fillWidth: true
    Layout.topMargin: 12
    Layout.bottomMargin: 12
    implicitHeight: 1
    color: Theme.colors.outlineVariant
}
