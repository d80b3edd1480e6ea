import QtQuick
import QtQuick.Layouts
import Corvana

// Whether this device can be controlled when it hosts, which system permissions are missing,
// and the buttons to check again, request a permission or open its settings page.
AppCard {
    id: card
    objectName: "host-capabilities-card"
    readonly property var vm: Records.hostCapabilities(card)

    Layout.fillWidth: true
    Layout.bottomMargin: 24
    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        AppIcon { name: "memory"; size: 24; color: Theme.colors.primary }
        AppText { text: card.vm.title; textStyle: "titleLarge"; Layout.fillWidth: true; Accessible.role: Accessible.Heading }
        AppButton {
            objectName: "check-capabilities"
            kind: "text"
            iconName: "refresh"
            text: card.vm.checkLabel
            enabled: card.vm.checkEnabled
            onClicked: card.vm.checkAgain()
        }
    }
    AppText { objectName: "capability-summary"; text: card.vm.summary; Layout.fillWidth: true }
    AppText {
        objectName: "capability-approval-note"
        visible: card.vm.approvalNoteVisible
        text: card.vm.approvalNote
        textStyle: "bodySmall"
        color: Theme.colors.onSurfaceVariant
        Layout.fillWidth: true
    }
    Repeater {
        model: card.vm.permissions
        ColumnLayout {
            required property var modelData
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 4
            AppText { text: modelData.line; textStyle: "titleMedium"; Layout.fillWidth: true }
            AppText {
                text: modelData.description
                textStyle: "bodySmall"
                color: Theme.colors.onSurfaceVariant
                Layout.fillWidth: true
            }
            RowLayout {
                visible: !modelData.granted
                spacing: 8
                AppButton {
                    kind: "outlined"
                    text: modelData.requestLabel
                    enabled: card.vm.permissionButtonsEnabled
                    onClicked: card.vm.requestPermission(modelData.permission)
                }
                AppButton {
                    kind: "text"
                    text: modelData.openLabel
                    enabled: card.vm.permissionButtonsEnabled
                    onClicked: card.vm.openPermissionSettings(modelData.permission)
                }
            }
        }
    }
}
