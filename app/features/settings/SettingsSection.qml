import QtQuick
import QtQuick.Layouts
import Corvana

// A Settings section: a card with its title above its controls.
AppCard {
    id: section
    property string title
    default property alias items: body.data

    Layout.fillWidth: true
    Layout.bottomMargin: 24

    AppText { text: section.title; textStyle: "titleLarge"; Layout.fillWidth: true; Accessible.role: Accessible.Heading }
    ColumnLayout {
        id: body
        Layout.fillWidth: true
        Layout.topMargin: 8
        spacing: 16
    }
}
