import QtQuick
import QtQuick.Layouts
import Corvana

// The signaling message, what is being shared, and "Retry now" while offline.
AppCard {
    objectName: "status-card"
    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        AppIcon {
            name: Signaling.isError ? "info_outline" : "shield"
            size: 24
            color: Signaling.isError ? Theme.colors.error : Theme.colors.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText { objectName: "signaling-message"; text: Signaling.message; Layout.fillWidth: true }
            AppText {
                text: Session.idle ? "No screen is being shared." : Session.message
                textStyle: "bodySmall"
                color: Theme.colors.onSurfaceVariant
                Layout.fillWidth: true
            }
        }
        AppButton {
            objectName: "retry-now"
            kind: "text"
            text: "Retry now"
            visible: !Signaling.online
            onClicked: Signaling.retry()
        }
    }
}
