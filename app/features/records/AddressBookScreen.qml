import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// Address Book: the current server's saved devices, searched and sorted, with import and export
// of the scope as a JSON file and the device editor for adding and editing.
PageBody {
    id: page
    objectName: "address-book-screen"
    property AppActions appActions
    readonly property var vm: Records.addressBook(page)

    function editDevice(key) {
        const editor = vm.openEditor(key || "")
        if (!editor) return
        editorComponent.createObject(Overlay.overlay, { editor: editor }).open()
    }

    PageHeading {
        title: "Address Book"
        subtitle: "Trusted device shortcuts. Passwords are never saved."
        trailing: Component {
            AppButton {
                objectName: "add-device"
                kind: "filled"
                iconName: "add"
                text: "Add device"
                onClicked: page.editDevice("")
            }
        }
    }

    RowLayout {
        spacing: 12
        Layout.bottomMargin: 16
        AppButton {
            objectName: "import-json"
            kind: "outlined"
            iconName: "file_open"
            text: "Import JSON"
            enabled: !page.vm.busy
            onClicked: page.vm.importFile()
        }
        AppButton {
            objectName: "export-json"
            kind: "outlined"
            iconName: "download"
            text: "Export JSON"
            enabled: !page.vm.busy
            onClicked: page.vm.exportFile()
        }
    }

    RowLayout {
        spacing: 16
        Layout.fillWidth: true
        Layout.bottomMargin: 24
        SearchField {
            objectName: "device-search"
            label: "Search devices, notes or groups"
            text: page.vm.searchText
            onTextEdited: page.vm.searchText = text
            Layout.alignment: Qt.AlignBottom
        }
        ChoiceDropDown {
            objectName: "device-sort"
            label: "Sort by"
            options: [
                { label: "Name", value: "name" },
                { label: "Last connected", value: "lastConnected" },
                { label: "Favorites first", value: "favorites" }
            ]
            value: page.vm.sort
            onChosen: function (value) { page.vm.sort = value }
        }
    }

    LoadingSkeleton { visible: page.vm.status === "loading" }

    EmptyState {
        objectName: "address-book-empty"
        visible: page.vm.status === "error" || page.vm.emptyState.length > 0
        icon: page.vm.status === "error" ? "error" : "contacts"
        message: page.vm.emptyText
        actionLabel: page.vm.emptyAction
        onAction: {
            if (page.vm.status === "error") page.vm.retry()
            else if (page.vm.emptyState === "noDevices") page.editDevice("")
            else page.vm.resetFilters()
        }
    }

    ColumnLayout {
        objectName: "device-list"
        visible: page.vm.status === "data"
        spacing: 12
        Layout.fillWidth: true
        Repeater {
            model: page.vm.devices
            DeviceCard {
                id: card
                Layout.fillWidth: true
                canConnect: page.vm.canConnect
                onToggleFavorite: page.vm.toggleFavorite(card.key)
                onConnect: page.appActions.connectToPeer(page, card.peerId)
                onEdit: page.editDevice(card.key)
                onCopyId: page.appActions.copyDeviceId(page, card.peerId)
                onRemove: {
                    const key = card.key
                    page.appActions.confirmAction(page, "Delete device", "Remove this saved device from Address Book?",
                        "Remove", function (confirmed) { if (confirmed) page.vm.removeDevice(key) })
                }
            }
        }
    }

    FileDialogHost {}

    Connections {
        target: page.vm
        function onNotice(text) { page.appActions.toast(page, text) }
        function onImportConfirmationRequested(title, message, confirmLabel) {
            page.appActions.confirmAction(page, title, message, confirmLabel,
                function (confirmed) { page.vm.confirmImport(confirmed) })
        }
    }

    Component { id: editorComponent; DeviceEditorDialog {} }
}
