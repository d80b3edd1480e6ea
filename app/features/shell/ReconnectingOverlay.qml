import QtQuick
import QtQuick.Layouts
import Corvana

// The scrim at 50 % over the whole window, taking all pointer input, with a card that explains
// the lost server connection and offers "Cancel".
Rectangle {
    id: overlay
    objectName: "reconnecting-overlay"
    color: Theme.alpha(Theme.colors.scrim, 0.5)

    MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.AllButtons; onWheel: (w) => w.accepted = true }

    AppCard {
        anchors.centerIn: parent
        width: Math.min(420, overlay.width - 48)
        spacing: 16
        StatusChip { label: "Reconnecting"; tone: Theme.Warning; Layout.alignment: Qt.AlignHCenter }
        AppText {
            text: "Reconnecting to the server…"
            textStyle: "titleLarge"
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        AppText {
            text: "Sharing has stopped. Connect again with a fresh password when the server returns."
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        AppButton {
            objectName: "reconnecting-cancel"
            kind: "outlined"
            text: "Cancel"
            Layout.alignment: Qt.AlignHCenter
            onClicked: Signaling.stop()
        }
    }
}
