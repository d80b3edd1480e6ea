import QtQuick
import QtQuick.Controls
import Corvana

// The notice and dialog operations every page uses. A page passes itself; a page that has left
// the screen meanwhile gets no notice.
Item {
    id: actions
    property Item overlayParent
    readonly property string saveFailed: "The change could not be saved. Check local storage and try again."

    function onScreen(page) { return page !== null && page !== undefined && page.visible }

    function toast(page, message) {
        if (onScreen(page)) notice.show(message)
    }

    function confirmAction(page, title, message, confirmLabel, done) {
        const dialog = confirmComponent.createObject(overlayParent,
            { heading: title, message: message, confirmLabel: confirmLabel })
        dialog.finished.connect(function (confirmed) {
            if (done) done(confirmed)
            dialog.destroy()
        })
        dialog.open()
        return dialog
    }

    function promptAlias(page, alias, done) {
        const dialog = aliasComponent.createObject(overlayParent, { alias: alias || "" })
        dialog.finished.connect(function (result) {
            if (done) done(result)
            dialog.destroy()
        })
        dialog.open()
        return dialog
    }

    // `action(finish)` runs the storage action and calls finish(ok) when it completes.
    function saveAction(page, action, success) {
        action(function (ok) {
            if (ok) { if (success) toast(page, success) }
            else toast(page, saveFailed)
        })
    }

    // Opens the password dialog for `peerId`; `done(password)` gets the text, or undefined when cancelled.
    function promptForPassword(page, peerId, done) {
        const dialog = passwordComponent.createObject(overlayParent, { peerId: peerId })
        dialog.finished.connect(function (password) {
            if (done) done(password)
            dialog.destroy()
        })
        dialog.open()
        return dialog
    }

    // Stores the ID as the Home draft, asks for the password and, when one is given and the page
    // is still shown, goes Home and requests the session.
    function connectToPeer(page, peerId) {
        RemoteIdDraft.set(peerId)
        return promptForPassword(page, peerId, function (password) {
            if (password === undefined || !onScreen(page)) return
            Navigation.setDestination(Navigation.Home)
            Session.requestConnection(peerId, password)
        })
    }

    function copyDeviceId(page, id) {
        Home.copyDeviceId(id, function (notice) { toast(page, notice) })
    }

    Toast { id: notice; parent: actions.overlayParent }
    Component { id: confirmComponent; ConfirmDialog {} }
    Component { id: aliasComponent; AliasDialog {} }
    Component { id: passwordComponent; PasswordDialog {} }
}
