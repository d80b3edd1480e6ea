import QtQuick
import Corvana

// Text in one style of the typography table: Inter, on-surface, line height 1.45 × size.
Text {
    property string textStyle: "bodyMedium"

    font: Theme.font(textStyle)
    color: Theme.colors.onSurface
    lineHeightMode: Text.FixedHeight
    lineHeight: Math.round(font.pixelSize * Theme.lineHeight)
    wrapMode: Text.Wrap
    // Texts come from peers, servers and imported files too; markup in them is shown, never run.
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
