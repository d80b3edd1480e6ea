import QtQuick
import QtQuick.Layouts
import Corvana

// The main window's content: the sharing banner, the title bar over the viewer, or the title
// bar over the rail and the current page, always inside the session events layer and the
// incoming-connection listener.
SessionEventsLayer {
    id: shell
    objectName: "desktop-shell"
    property WindowActions windowActions
    readonly property bool railExtended: width >= 1000

    IncomingConnectionListener {
        anchors.fill: parent

        Loader {
            anchors.fill: parent
            active: Session.layout === Session.Banner
            visible: active
            sourceComponent: SharingBanner {}
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            visible: Session.layout !== Session.Banner

            AppTitleBar { Layout.fillWidth: true; windowActions: shell.windowActions }

            // Built when the session turns to the viewer layout, discarded when it leaves it.
            Loader {
                objectName: "viewer-screen-slot"
                active: Session.layout === Session.Viewer
                visible: active
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: ViewerScreenView { appActions: shell.appActions }
            }

            FocusScope {
                id: normalLayout
                objectName: "normal-layout"
                visible: Session.layout === Session.Normal
                focus: visible
                Layout.fillWidth: true
                Layout.fillHeight: true
                onVisibleChanged: if (visible) forceActiveFocus()

                RowLayout {
                    anchors.fill: parent
                    spacing: 0
                    NavigationRail {
                        Layout.fillHeight: true
                        extended: shell.railExtended
                        windowActions: shell.windowActions
                    }
                    Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: Theme.colors.outlineVariant }
                    Loader {
                        id: page
                        objectName: "page-area"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        sourceComponent: {
                            switch (Navigation.destination) {
                            case Navigation.Recent: return recentPage
                            case Navigation.AddressBook: return addressBookPage
                            case Navigation.Settings: return settingsPage
                            case Navigation.About: return aboutPage
                            default: return homePage
                            }
                        }
                        // The home page is rebuilt from the draft each time the normal layout returns.
                        active: normalLayout.visible
                    }
                }

                Shortcut {
                    sequences: ["Ctrl+K", "Meta+K"]
                    enabled: normalLayout.visible
                    onActivated: {
                        Navigation.setDestination(Navigation.Home)
                        RemoteIdFocus.request()
                    }
                }
            }
        }
    }

    Component { id: homePage; HomeScreen { appActions: shell.appActions } }
    Component { id: recentPage; RecentScreen { appActions: shell.appActions } }
    Component { id: addressBookPage; AddressBookScreen { appActions: shell.appActions } }
    Component { id: settingsPage; SettingsScreen { appActions: shell.appActions } }
    Component { id: aboutPage; AboutScreen { appActions: shell.appActions } }
}
