import QtQuick
import QtQuick.Layouts
import Corvana

// The current session or the last outcome, at the top of Home; nothing at rest.
Rectangle {
    id: panel
    objectName: "session-panel"
    property Item page
    property AppActions appActions

    visible: Session.panelVisible
    Layout.fillWidth: true
    Layout.bottomMargin: visible ? 24 : 0
    Layout.preferredHeight: visible ? column.implicitHeight + 40 : 0
    radius: 12
    color: Session.isError ? Theme.colors.errorContainer : Theme.palette.successContainer

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        StatusChip {
            objectName: "session-chip"
            label: Session.isError ? Session.errorLabel : Session.phaseLabel
            tone: Session.isError ? Theme.Danger : Theme.Success
        }
        AppText {
            objectName: "session-message"
            text: Session.message
            color: Session.isError ? Theme.colors.onErrorContainer : Theme.colors.onSurface
            Layout.fillWidth: true
        }
        AppButton {
            objectName: "connect-again"
            visible: Session.idle && Session.reconnectId.length > 0
            kind: "outlined"
            text: "Connect again"
            iconName: "refresh"
            enabled: Signaling.online
            onClicked: panel.appActions.connectToPeer(panel.page, Session.reconnectId)
        }
        AppText {
            objectName: "ping-counts"
            visible: Session.phase === Session.Connected
            text: S.pingCounts(Session.pingsReceived, Session.pongsReceived)
            textStyle: "bodySmall"
            Layout.fillWidth: true
        }
        RowLayout {
            visible: !Session.idle
            spacing: 12
            AppButton {
                objectName: "send-ping"
                visible: Session.phase === Session.Connected
                kind: "filled"
                text: "Send ping"
                iconName: "ping"
                onClicked: Session.sendPing()
            }
            AppButton {
                objectName: "disconnect"
                kind: "outlined"
                text: "Disconnect"
                iconName: "link_off"
                onClicked: Session.disconnect()
            }
        }
    }
}
