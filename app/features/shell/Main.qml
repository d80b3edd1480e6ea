import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvana

// CorvanaApp: the frameless main window holding the shell, in the theme the preferences choose.
Window {
    id: app
    objectName: "corvana-app"
    title: "Corvana"
    width: 1280
    height: 800
    minimumWidth: 800
    minimumHeight: 560
    // The desktop service shows the window itself (or keeps it in the tray when starting
    // minimised); without one the window shows at once.
    visible: !Desktop.service
    flags: Qt.Window | Qt.FramelessWindowHint
    color: Theme.colors.surface

    // Reached by tests and by code outside the shell through the window.
    readonly property alias actions: actionsHost
    readonly property alias windowControl: windowControl

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.colors.primary
    Material.primary: Theme.colors.primary
    Material.background: Theme.colors.surface
    Material.foreground: Theme.colors.onSurface

    WindowActions { id: windowControl; window: app }

    DesktopShell {
        id: shell
        anchors.fill: parent
        windowActions: windowControl
        appActions: actionsHost
    }

    AppActions { id: actionsHost; anchors.fill: parent; overlayParent: app.contentItem }
}
