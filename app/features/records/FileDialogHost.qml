import QtQuick
import QtQuick.Dialogs
import Corvana

// The window's file dialogs for the records services: one save and one open dialog, answering
// the requests of Records.fileDialogs. Requests still open when this host goes are cancelled.
Item {
    id: host
    property int pending: 0

    Connections {
        target: Records.fileDialogs
        function onSaveRequested(id, folder, suggestedFile, nameFilters) {
            host.pending = id
            saveDialog.nameFilters = nameFilters
            saveDialog.currentFolder = folder
            saveDialog.selectedFile = suggestedFile
            saveDialog.open()
        }
        function onOpenRequested(id, folder, nameFilters) {
            host.pending = id
            openDialog.nameFilters = nameFilters
            openDialog.currentFolder = folder
            openDialog.open()
        }
    }

    FileDialog {
        id: saveDialog
        objectName: "export-file-dialog"
        title: "Export JSON"
        fileMode: FileDialog.SaveFile
        acceptLabel: "Save"
        onAccepted: Records.fileDialogs.answer(host.pending, selectedFile)
        onRejected: Records.fileDialogs.answer(host.pending, "")
    }
    FileDialog {
        id: openDialog
        objectName: "import-file-dialog"
        title: "Import JSON"
        fileMode: FileDialog.OpenFile
        onAccepted: Records.fileDialogs.answer(host.pending, selectedFile)
        onRejected: Records.fileDialogs.answer(host.pending, "")
    }

    Component.onDestruction: Records.fileDialogs.cancelAll()
}
