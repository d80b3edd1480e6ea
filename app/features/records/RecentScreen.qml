import QtQuick
import QtQuick.Layouts
import Corvana

// Recent: the current server's connection history, newest first under day headings, searched
// and filtered, with connect again, rename, add to Address Book, copy and remove per entry.
PageBody {
    id: page
    objectName: "recent-screen"
    property AppActions appActions
    readonly property var vm: Records.recent(page)

    function confirmClear() {
        appActions.confirmAction(page, "Clear history",
            "Remove all local connection history for every server? Saved devices will remain.", "Clear history",
            function (confirmed) { if (confirmed) page.vm.clearHistory() })
    }

    PageHeading {
        title: "Recent"
        subtitle: "Previous sessions on this signaling server."
        trailing: Component {
            AppButton {
                objectName: "clear-history"
                kind: "outlined"
                iconName: "sweep"
                text: "Clear history"
                onClicked: page.confirmClear()
            }
        }
    }

    SearchField {
        objectName: "history-search"
        label: "Search by name or device ID"
        text: page.vm.searchText
        onTextEdited: page.vm.searchText = text
        Layout.bottomMargin: 16
    }

    RowLayout {
        spacing: 8
        Layout.bottomMargin: 24
        Repeater {
            model: [
                { label: "All", value: "all" },
                { label: "Outgoing", value: "outgoing" },
                { label: "Incoming", value: "incoming" },
                { label: "Failed", value: "failed" }
            ]
            FilterChip {
                required property var modelData
                objectName: "filter-" + modelData.value
                text: modelData.label
                selected: page.vm.filter === modelData.value
                onClicked: page.vm.filter = modelData.value
            }
        }
    }

    LoadingSkeleton { visible: page.vm.status === "loading" }

    EmptyState {
        objectName: "recent-empty"
        visible: page.vm.status === "error" || page.vm.emptyState.length > 0
        icon: page.vm.status === "error" ? "error" : "history"
        message: page.vm.emptyText
        actionLabel: page.vm.emptyAction
        onAction: {
            if (page.vm.status === "error") {
                page.vm.retry()
            } else if (page.vm.emptyState === "noHistory") {
                Navigation.setDestination(Navigation.Home)
                RemoteIdFocus.request()
            } else {
                page.vm.resetFilters()
            }
        }
    }

    ColumnLayout {
        objectName: "history-list"
        visible: page.vm.status === "data"
        spacing: 12
        Layout.fillWidth: true
        Repeater {
            model: page.vm.rows
            ColumnLayout {
                id: row
                required property string heading
                required property string entryId
                required property string peerId
                required property string title
                required property string detail
                required property string direction
                required property string outcomeLabel
                required property bool succeeded
                Layout.fillWidth: true
                spacing: 12
                AppText {
                    objectName: "day-heading"
                    visible: row.heading.length > 0
                    text: row.heading
                    textStyle: "titleSmall"
                    color: Theme.colors.onSurfaceVariant
                    Layout.topMargin: 8
                    Accessible.role: Accessible.Heading
                }
                HistoryCard {
                    Layout.fillWidth: true
                    entryId: row.entryId
                    peerId: row.peerId
                    title: row.title
                    detail: row.detail
                    direction: row.direction
                    outcomeLabel: row.outcomeLabel
                    succeeded: row.succeeded
                    canConnect: page.vm.canConnect
                    onConnect: page.appActions.connectToPeer(page, row.peerId)
                    onRename: {
                        const id = row.entryId
                        page.appActions.promptAlias(page, page.vm.aliasOf(id), function (text) {
                            if (text !== undefined) page.vm.rename(id, text)
                        })
                    }
                    onAddToAddressBook: page.vm.addToAddressBook(row.entryId)
                    onCopyId: page.appActions.copyDeviceId(page, row.peerId)
                    onRemove: page.vm.removeEntry(row.entryId)
                }
            }
        }
    }

    Connections {
        target: page.vm
        function onNotice(text) { page.appActions.toast(page, text) }
    }
}
