import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// Title, message 420 wide, "Cancel" (focused first; false) and a danger confirm (true). Any other
// way of closing answers false.
AppDialog {
    id: dialog
    objectName: "confirm-dialog"
    property string message
    property string confirmLabel
    property bool answered: false
    signal finished(bool confirmed)

    AppText { text: dialog.message; Layout.preferredWidth: 420 }

    actions: [
        AppButton {
            id: cancelButton
            objectName: "confirm-cancel"
            kind: "text"
            text: "Cancel"
            onClicked: dialog.answer(false)
        },
        DangerButton {
            objectName: "confirm-accept"
            text: dialog.confirmLabel
            onClicked: dialog.answer(true)
        }
    ]

    function answer(confirmed) {
        if (answered) return
        answered = true
        finished(confirmed)
        close()
    }
    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)
    onClosed: answer(false)
}
