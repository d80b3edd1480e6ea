import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// The form that connects to another device: remote ID (grouped as typed), session password and
// Connect. Validation runs only when connecting.
AppCard {
    id: card
    objectName: "connect-card"
    property alias remoteIdField: remoteId.field

    AppIcon { name: "north_east"; size: 32; color: Theme.colors.tertiary; Layout.alignment: Qt.AlignLeft }
    AppText { text: "Connect to a device"; textStyle: "titleLarge"; Layout.fillWidth: true; Layout.topMargin: 8 }
    AppText { text: "Enter the ID shown on the other device."; color: Theme.colors.onSurfaceVariant; Layout.fillWidth: true }

    AppTextField {
        id: remoteId
        fieldName: "remote-id"
        label: "Remote device ID"
        hint: "123 456 789"
        Layout.topMargin: 16
        field.inputMethodHints: Qt.ImhPreferNumbers | Qt.ImhNoPredictiveText
        onEdited: {
            const edit = Home.formatRemoteId(field.text, field.cursorPosition)
            if (edit.text !== field.text) field.text = edit.text
            field.cursorPosition = edit.caret
        }
        onAccepted: card.submit()
    }
    AppTextField {
        id: password
        fieldName: "connection-password"
        label: "Session password"
        password: true
        revealToggle: true
        maximumLength: Home.passwordMaxLength
        onAccepted: card.submit()
    }
    AppButton {
        id: connectButton
        objectName: "connect-button"
        kind: "filled"
        text: Home.connectLabel
        iconName: Session.idle ? "arrow_forward" : "hourglass"
        enabled: Home.canConnect
        Layout.fillWidth: true
        Layout.topMargin: 8
        onClicked: card.submit()
    }
    AppText {
        text: "The host must accept your request before anything is shared."
        textStyle: "bodySmall"
        color: Theme.colors.onSurfaceVariant
        Layout.fillWidth: true
    }
    Item { Layout.fillHeight: true }

    function submit() {
        if (!Home.canConnect) return
        const result = Home.connectToDevice(remoteId.text, password.text)
        remoteId.errorText = result.remoteIdError
        password.errorText = result.passwordError
        if (result.sent) password.text = ""
    }

    function fillFromDraft() { remoteId.text = RemoteIdDraft.formatted }

    Component.onCompleted: {
        fillFromDraft()
        if (RemoteIdFocus.count > 0) Qt.callLater(function () { remoteId.field.forceActiveFocus() })
    }
    // The password does not outlive the screen.
    Component.onDestruction: password.text = ""

    Connections {
        target: RemoteIdDraft
        function onChanged() { card.fillFromDraft() }
    }
    Connections {
        target: RemoteIdFocus
        function onChanged() { remoteId.field.forceActiveFocus() }
    }
}
