import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// One history entry: its direction, name, details line, outcome chip, "Connect again" and the
// "More actions" menu.
AppCard {
    id: card
    required property string entryId
    required property string peerId
    required property string title
    required property string detail
    required property string direction
    required property string outcomeLabel
    required property bool succeeded
    property bool canConnect: false
    signal connect()
    signal rename()
    signal addToAddressBook()
    signal copyId()
    signal remove()

    objectName: "history-card-" + entryId
    padding: 16

    RowLayout {
        Layout.fillWidth: true
        spacing: 16

        AppIcon {
            name: card.direction === "outgoing" ? "north_east" : "south_west"
            size: 24
            color: Theme.colors.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText { objectName: "history-title"; text: card.title; textStyle: "titleMedium"; Layout.fillWidth: true }
            AppText { text: card.detail; textStyle: "bodySmall"; color: Theme.colors.onSurfaceVariant; Layout.fillWidth: true }
        }
        StatusChip {
            label: card.outcomeLabel
            tone: card.succeeded ? Theme.Success : Theme.Danger
        }
        AppIconButton {
            objectName: "connect-again-" + card.entryId
            iconName: "login"
            iconColor: Theme.colors.primary
            tooltip: "Connect again"
            enabled: card.canConnect
            onClicked: card.connect()
        }
        AppIconButton {
            id: moreButton
            objectName: "history-more-" + card.entryId
            iconName: "more_vert"
            tooltip: "More actions"
            onClicked: menu.open()

            AppMenu {
                id: menu
                y: moreButton.height
                MenuItem { objectName: "menu-rename"; text: "Rename"; onTriggered: card.rename() }
                MenuItem { objectName: "menu-add"; text: "Add to Address Book"; onTriggered: card.addToAddressBook() }
                MenuItem { objectName: "menu-copy-id"; text: "Copy ID"; onTriggered: card.copyId() }
                MenuItem { objectName: "menu-remove"; text: "Remove from history"; onTriggered: card.remove() }
            }
        }
    }
}
