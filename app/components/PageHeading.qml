import QtQuick
import QtQuick.Layouts
import Corvana

// Title above subtitle, with an optional trailing component 16 to the right; 24 below.
RowLayout {
    property string title
    property string subtitle
    property alias trailing: trailingLoader.sourceComponent

    Layout.fillWidth: true
    Layout.bottomMargin: 24
    spacing: 16

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        AppText { text: title; textStyle: "headlineMedium"; Layout.fillWidth: true; Accessible.role: Accessible.Heading }
        AppText {
            text: subtitle
            textStyle: "bodyMedium"
            color: Theme.colors.onSurfaceVariant
            Layout.fillWidth: true
            visible: text.length > 0
        }
    }
    Loader { id: trailingLoader; Layout.alignment: Qt.AlignVCenter }
}
