import QtQuick
import QtQuick.Layouts
import Corvana

// A centred icon, message and one action.
ColumnLayout {
    id: state
    property string icon
    property string message
    property string actionLabel
    signal action()

    Layout.fillWidth: true
    Layout.margins: 32
    spacing: 0

    AppIcon { name: state.icon; size: 32; color: Theme.colors.primary; Layout.alignment: Qt.AlignHCenter }
    AppText {
        text: state.message
        horizontalAlignment: Text.AlignHCenter
        Layout.topMargin: 16
        Layout.fillWidth: true
    }
    AppButton {
        kind: "filled"
        text: state.actionLabel
        visible: text.length > 0
        Layout.topMargin: 24
        Layout.alignment: Qt.AlignHCenter
        onClicked: state.action()
    }
}
