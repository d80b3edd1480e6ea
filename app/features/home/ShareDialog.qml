import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// The own ID as a QR code and in groups, with Close and Copy ID.
AppDialog {
    id: dialog
    objectName: "share-dialog"
    property Item page
    property AppActions appActions

    heading: "Share device ID"

    ColumnLayout {
        Layout.preferredWidth: 420
        spacing: 12
        Image {
            objectName: "share-qr"
            Layout.alignment: Qt.AlignHCenter
            width: 208
            height: 208
            sourceSize: Qt.size(208, 208)
            source: Signaling.hasDeviceId ? "image://qr/" + Signaling.deviceId : ""
            smooth: false
            cache: false
            Accessible.role: Accessible.Graphic
            Accessible.name: "QR code of the device ID"
        }
        TextEdit {
            objectName: "share-device-id"
            Layout.alignment: Qt.AlignHCenter
            text: Signaling.deviceIdText
            readOnly: true
            selectByMouse: true
            font: Theme.font("headlineMedium")
            color: Theme.colors.onSurface
            selectionColor: Theme.alpha(Theme.colors.tertiary, 0.22)
            selectedTextColor: Theme.colors.onSurface
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        AppText {
            text: "The host must accept your request before anything is shared."
            horizontalAlignment: Text.AlignHCenter
            color: Theme.colors.onSurfaceVariant
            Layout.fillWidth: true
        }
    }

    actions: [
        AppButton { objectName: "share-close"; kind: "text"; text: "Close"; onClicked: dialog.close() },
        AppButton {
            objectName: "share-copy"
            kind: "filled"
            text: "Copy ID"
            iconName: "copy"
            enabled: Signaling.hasDeviceId
            onClicked: dialog.appActions.copyDeviceId(dialog.page, Signaling.deviceId)
        }
    ]
}
