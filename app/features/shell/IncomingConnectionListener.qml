import QtQuick
import QtQuick.Controls
import Corvana

// Wraps the window content so the host's request dialogs open over any page. Which dialog
// opens and when it closes is decided by the listener behind Host.dialogs while this item is
// on screen; this only shows them.
Item {
    id: listener
    default property alias content: holder.data
    property ApprovalDialog approvalDialog: null
    property ScreenSourcePicker pickerDialog: null

    Item { id: holder; anchors.fill: parent }

    Connections {
        target: Host.dialogs
        function onApprovalRequested(model) {
            if (listener.approvalDialog) listener.approvalDialog.dismiss()
            listener.approvalDialog = approvalComponent.createObject(listener, { model: model })
            listener.approvalDialog.open()
        }
        function onApprovalCloseRequested() {
            if (listener.approvalDialog) listener.approvalDialog.dismiss()
            listener.approvalDialog = null
        }
        function onPickerRequested(sources) {
            if (listener.pickerDialog) listener.pickerDialog.dismiss()
            listener.pickerDialog = pickerComponent.createObject(listener, { sources: sources })
            listener.pickerDialog.open()
        }
        function onPickerCloseRequested() {
            if (listener.pickerDialog) listener.pickerDialog.dismiss()
            listener.pickerDialog = null
        }
    }

    Component { id: approvalComponent; ApprovalDialog {} }
    Component { id: pickerComponent; ScreenSourcePicker {} }

    Component.onCompleted: Host.enterScreen()
    Component.onDestruction: Host.leaveScreen()
}
