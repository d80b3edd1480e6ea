import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// This device's ID and session password, with Copy ID, Share, show/hide and Regenerate.
AppCard {
    id: card
    objectName: "own-device-card"
    property Item page
    property AppActions appActions
    // Hidden again whenever Home is built anew.
    property bool passwordShown: false

    AppLogo { size: 40 }
    AppText { text: "Your device"; textStyle: "titleLarge"; Layout.fillWidth: true; Layout.topMargin: 8 }
    AppText { text: "Share your ID with someone you trust."; color: Theme.colors.onSurfaceVariant; Layout.fillWidth: true }

    AppText { text: "DEVICE ID"; textStyle: "labelSmall"; color: Theme.colors.onSurfaceVariant; Layout.topMargin: 16 }
    TextEdit {
        objectName: "device-id"
        text: Signaling.deviceIdText
        readOnly: true
        selectByMouse: true
        font: Theme.font("displaySmall")
        color: Theme.colors.onSurface
        selectionColor: Theme.alpha(Theme.colors.tertiary, 0.22)
        selectedTextColor: Theme.colors.onSurface
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    RowLayout {
        spacing: 8
        AppButton {
            objectName: "copy-device-id"
            kind: "text"
            text: "Copy ID"
            iconName: "copy"
            enabled: Signaling.hasDeviceId
            onClicked: card.appActions.copyDeviceId(card.page, Signaling.deviceId)
        }
        AppIconButton {
            objectName: "share-device-id-button"
            iconName: "share"
            tooltip: "Share device ID"
            enabled: Signaling.hasDeviceId
            onClicked: shareDialog.open()
        }
    }

    AppDivider {}

    AppText { text: "SESSION PASSWORD"; textStyle: "labelSmall"; color: Theme.colors.onSurfaceVariant }
    RowLayout {
        spacing: 8
        TextEdit {
            objectName: "session-password"
            text: card.passwordShown ? OwnPassword.value : "•••• •••• ••••"
            readOnly: true
            selectByMouse: card.passwordShown
            font: Theme.font("headlineSmall")
            color: Theme.colors.onSurface
            selectionColor: Theme.alpha(Theme.colors.tertiary, 0.22)
            selectedTextColor: Theme.colors.onSurface
            Accessible.role: Accessible.StaticText
            Accessible.name: card.passwordShown ? text : "Session password hidden"
        }
        AppIconButton {
            objectName: "toggle-own-password"
            iconName: card.passwordShown ? "visibility_off" : "visibility"
            tooltip: card.passwordShown ? "Hide password" : "Show password"
            onClicked: card.passwordShown = !card.passwordShown
        }
    }
    AppButton {
        objectName: "regenerate-password"
        kind: "text"
        text: "Regenerate"
        iconName: "refresh"
        onClicked: OwnPassword.regenerate()
    }
    AppText {
        text: "A fresh password and your approval are required for every session."
        textStyle: "bodySmall"
        color: Theme.colors.onSurfaceVariant
        Layout.fillWidth: true
    }
    Item { Layout.fillHeight: true }

    ShareDialog { id: shareDialog; page: card.page; appActions: card.appActions; parent: Overlay.overlay }
}
