import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// Every licence registered with the application, with the version when it is known.
Popup {
    id: sheet
    objectName: "licence-page"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(760, (parent ? parent.width : 800) - 64)
    height: Math.min(640, (parent ? parent.height : 600) - 64)
    padding: 24
    background: Rectangle { color: Theme.colors.surfaceContainerLow; radius: 16 }
    Overlay.modal: Rectangle { color: Theme.alpha(Theme.colors.scrim, 0.32) }

    contentItem: ColumnLayout {
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText { text: "Open-source licenses"; textStyle: "headlineSmall"; Accessible.role: Accessible.Heading }
                AppText {
                    text: About.version.length > 0 ? "Corvana " + About.version : "Corvana"
                    color: Theme.colors.onSurfaceVariant
                }
            }
            AppIconButton { objectName: "licence-close"; iconName: "close"; tooltip: "Close"; onClicked: sheet.close() }
        }
        ListView {
            id: list
            objectName: "licence-list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 16
            model: About.licences
            ScrollBar.vertical: ScrollBar {}
            delegate: ColumnLayout {
                required property var modelData
                width: list.width - 16
                spacing: 6
                AppText { text: modelData.packages; textStyle: "titleMedium"; Layout.fillWidth: true }
                AppText {
                    text: modelData.text
                    textStyle: "bodySmall"
                    color: Theme.colors.onSurfaceVariant
                    Layout.fillWidth: true
                }
            }
        }
    }
}
