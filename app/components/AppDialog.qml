import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// A modal dialog over the main window: surface-container-low, radius 16, titled; its content
// and its action row come from the user.
Dialog {
    id: dialog
    property string heading
    default property alias content: body.data
    property alias actions: actionRow.data

    modal: true
    anchors.centerIn: Overlay.overlay
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle { color: Theme.colors.surfaceContainerLow; radius: 16 }
    Overlay.modal: Rectangle { color: Theme.alpha(Theme.colors.scrim, 0.32) }

    header: AppText {
        text: dialog.heading
        textStyle: "headlineSmall"
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        wrapMode: Text.NoWrap
        Accessible.role: Accessible.Heading
    }

    contentItem: ColumnLayout {
        spacing: 24
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.heading
        ColumnLayout { id: body; spacing: 12; Layout.fillWidth: true }
        RowLayout {
            id: actionRow
            spacing: 8
            Layout.alignment: Qt.AlignRight
        }
    }
}
