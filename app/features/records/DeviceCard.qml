import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// One saved device: the favourite star, its name, grouped ID, group, notes and last connection,
// "Connect" and the "More actions" menu.
AppCard {
    id: card
    required property string key
    required property string peerId
    required property string formattedId
    required property string alias
    required property string notes
    required property string group
    required property bool favorite
    required property string lastConnected
    property bool canConnect: false
    signal toggleFavorite()
    signal connect()
    signal edit()
    signal copyId()
    signal remove()

    objectName: "device-card-" + peerId
    padding: 16

    RowLayout {
        Layout.fillWidth: true
        spacing: 16

        AppIconButton {
            objectName: "favorite-" + card.peerId
            iconName: card.favorite ? "star" : "star_border"
            iconColor: card.favorite ? Theme.colors.primary : Theme.colors.onSurfaceVariant
            tooltip: card.favorite ? "Remove from favorites" : "Add to favorites"
            Layout.alignment: Qt.AlignTop
            onClicked: card.toggleFavorite()
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText { objectName: "device-alias"; text: card.alias; textStyle: "titleMedium"; Layout.fillWidth: true }
            AppText { text: card.formattedId; color: Theme.colors.onSurfaceVariant; Layout.fillWidth: true }
            AppText {
                text: card.group
                visible: text.length > 0
                textStyle: "labelMedium"
                color: Theme.colors.primary
                Layout.fillWidth: true
            }
            AppText {
                text: card.notes
                visible: text.length > 0
                maximumLineCount: 2
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            AppText {
                text: card.lastConnected
                textStyle: "bodySmall"
                color: Theme.colors.onSurfaceVariant
                Layout.fillWidth: true
            }
        }

        AppButton {
            objectName: "connect-" + card.peerId
            kind: "text"
            iconName: "login"
            text: "Connect"
            enabled: card.canConnect
            onClicked: card.connect()
        }

        AppIconButton {
            id: moreButton
            objectName: "more-" + card.peerId
            iconName: "more_vert"
            tooltip: "More actions"
            onClicked: menu.open()

            AppMenu {
                id: menu
                objectName: "device-menu"
                y: moreButton.height
                MenuItem { objectName: "menu-edit"; text: "Edit"; onTriggered: card.edit() }
                MenuItem { objectName: "menu-copy-id"; text: "Copy ID"; onTriggered: card.copyId() }
                MenuItem { objectName: "menu-delete"; text: "Delete device"; onTriggered: card.remove() }
            }
        }
    }
}
