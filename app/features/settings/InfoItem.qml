import QtQuick
import QtQuick.Layouts
import Corvana

// A fixed line of information with an icon, a title and an explanation; nothing to change.
RowLayout {
    id: item
    property string icon
    property string title
    property string detail

    Layout.fillWidth: true
    spacing: 16
    AppIcon { name: item.icon; size: 24; color: Theme.colors.primary; Layout.alignment: Qt.AlignTop }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        AppText { text: item.title; textStyle: "bodyLarge"; Layout.fillWidth: true }
        AppText { text: item.detail; textStyle: "bodySmall"; color: Theme.colors.onSurfaceVariant; Layout.fillWidth: true }
    }
}
