import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// "Connect to {id}": asks for the other device's session password. The field is cleared when
// the dialog closes, so the password does not outlive it.
AppDialog {
    id: dialog
    objectName: "password-dialog"
    property string peerId
    property bool answered: false
    signal finished(var password)

    heading: S.connectTo(peerId)

    AppText {
        text: "Enter the session password shown on the other device. Its user will still need to approve your request."
        Layout.preferredWidth: 420
    }
    AppTextField {
        id: field
        fieldName: "remote-password"
        label: "Session password"
        password: true
        maximumLength: Home.passwordMaxLength
        Layout.preferredWidth: 420
        onAccepted: dialog.send()
    }

    actions: [
        AppButton { objectName: "password-cancel"; kind: "text"; text: "Cancel"; onClicked: dialog.respond(undefined) },
        AppButton { objectName: "password-send"; kind: "filled"; text: "Send request"; onClicked: dialog.send() }
    ]

    function send() {
        field.errorText = Home.passwordError(field.text)
        if (field.errorText.length === 0) respond(field.text)
    }
    function respond(result) {
        if (answered) return
        answered = true
        field.text = ""
        finished(result)
        close()
    }
    onOpened: field.field.forceActiveFocus()
    onClosed: respond(undefined)
}
