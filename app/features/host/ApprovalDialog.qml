import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// One incoming request: who asks, how often it connected before and the access level to grant.
// A click outside does nothing; Esc rejects like "Reject". The listener may take it away
// (dismiss) when the request is cancelled or expires: then no answer is given.
AppDialog {
    id: dialog
    objectName: "approval-dialog"
    required property ApprovalDialogViewModel model
    property bool answered: false

    heading: model.title
    closePolicy: Popup.CloseOnEscape

    AppText {
        objectName: "approval-intro"
        text: dialog.model.intro
        Layout.preferredWidth: 420
    }
    AppText {
        objectName: "approval-alias"
        text: dialog.model.alias
        textStyle: "titleLarge"
        visible: text.length > 0
        Layout.preferredWidth: 420
    }
    AppText {
        objectName: "approval-requester"
        text: dialog.model.requesterId
        textStyle: "headlineMedium"
        // Read out in groups of three.
        Accessible.name: dialog.model.requesterAccessibleName
        Layout.preferredWidth: 420
    }
    AppText {
        objectName: "approval-previous"
        text: dialog.model.previousConnections
        textStyle: "bodySmall"
        color: Theme.colors.onSurfaceVariant
        Layout.preferredWidth: 420
    }
    AppText {
        objectName: "approval-footnote"
        text: dialog.model.footnote
        Layout.preferredWidth: 420
    }
    AccessLevelChoice {
        objectName: "approval-access"
        allowControl: dialog.model.allowControl
        onChosen: function (allow) { dialog.model.allowControl = allow }
        Layout.topMargin: 4
    }

    actions: [
        AppButton {
            id: rejectButton
            objectName: "approval-reject"
            kind: "text"
            text: "Reject"
            onClicked: dialog.answer(false)
        },
        AppButton {
            objectName: "approval-accept"
            kind: "filled"
            text: "Accept"
            onClicked: dialog.answer(true)
        }
    ]

    function answer(accepted) {
        if (answered) return
        answered = true
        if (accepted) model.accept()
        else model.reject()
        close()
    }
    // The request no longer waits: close without an answer.
    function dismiss() {
        answered = true
        close()
    }

    onOpened: rejectButton.forceActiveFocus(Qt.TabFocusReason)
    // Esc (the only other way to close it) rejects at once, before the closing animation.
    onAboutToHide: answer(false)
    onClosed: {
        Host.dialogs.closeAnimationFinished()
        destroy()
    }
}
