import QtQuick
import QtQuick.Layouts
import Corvana

// A pill in the tone's fill with an 8-pixel dot and the label in the tone's foreground.
Rectangle {
    id: chip
    property string label
    property int tone: Theme.Neutral
    // Read the colour maps so the chip follows a theme change.
    readonly property color foreground: { Theme.colors; return Theme.toneForeground(tone) }

    color: { Theme.colors; return Theme.toneFill(tone) }
    radius: height / 2
    implicitHeight: 28
    implicitWidth: row.implicitWidth + 24
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Rectangle { width: 8; height: 8; radius: 4; color: chip.foreground }
        AppText {
            text: chip.label
            textStyle: "labelMedium"
            color: chip.foreground
            wrapMode: Text.NoWrap
            Accessible.ignored: true
        }
    }
}
