import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// The five destinations, the window-failure warning and "Quit Corvana". Extended (icon and
// label, 208 wide) when `extended`, else compact (icons only, 76 wide).
Rectangle {
    id: rail
    objectName: "navigation-rail"
    property bool extended: true
    property WindowActions windowActions

    implicitWidth: extended ? 208 : 76
    color: Theme.colors.surfaceContainerLow

    readonly property var destinations: [
        { value: Navigation.Home, label: "Home", icon: "grid_view", name: "home" },
        { value: Navigation.Recent, label: "Recent", icon: "history", name: "recent" },
        { value: Navigation.AddressBook, label: "Address Book", icon: "contacts", name: "addressBook" },
        { value: Navigation.Settings, label: "Settings", icon: "tune", name: "settings" },
        { value: Navigation.About, label: "About", icon: "info_outline", name: "about" }
    ]

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 24
        anchors.bottomMargin: 24
        spacing: 4

        Repeater {
            model: rail.destinations
            delegate: AbstractButton {
                id: item
                required property var modelData
                readonly property bool selected: Navigation.destination === modelData.value
                objectName: "rail-" + modelData.name
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: rail.extended ? 184 : 56
                Layout.preferredHeight: rail.extended ? 48 : 56
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                checkable: false
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.label
                Accessible.selected: selected
                ToolTip.text: modelData.label
                ToolTip.visible: !rail.extended && hovered
                ToolTip.delay: Theme.tooltipDelayMs
                onClicked: Navigation.setDestination(modelData.value)

                background: Rectangle {
                    radius: rail.extended ? 24 : 16
                    color: item.selected ? Theme.colors.primaryContainer
                         : item.hovered ? Theme.alpha(Theme.colors.onSurface, 0.08) : "transparent"
                    border.width: item.visualFocus ? 2 : 0
                    border.color: Theme.colors.primary
                }
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon {
                        name: item.modelData.icon
                        size: 22
                        color: item.selected ? Theme.colors.onPrimaryContainer : Theme.colors.onSurfaceVariant
                        Layout.leftMargin: rail.extended ? 16 : 0
                        Layout.alignment: rail.extended ? Qt.AlignVCenter : Qt.AlignCenter
                        Layout.fillWidth: !rail.extended
                    }
                    AppText {
                        visible: rail.extended
                        text: item.modelData.label
                        textStyle: item.selected ? "labelLarge" : "bodyMedium"
                        color: item.selected ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                        wrapMode: Text.NoWrap
                        Layout.fillWidth: true
                        Accessible.ignored: true
                    }
                }
            }
        }

        Item { Layout.fillHeight: true }

        AppIcon {
            objectName: "window-warning"
            visible: !!rail.windowActions && rail.windowActions.lastError.length > 0
            name: "warning"
            color: Theme.palette.warning
            Layout.alignment: Qt.AlignHCenter
            Accessible.ignored: false
            Accessible.role: Accessible.Indicator
            Accessible.name: rail.windowActions ? rail.windowActions.lastError : ""
            HoverHandler { id: warningHover }
            ToolTip.text: Accessible.name
            ToolTip.visible: warningHover.hovered
            ToolTip.delay: Theme.tooltipDelayMs
        }
        AppIconButton {
            objectName: "quit-button"
            iconName: "power"
            tooltip: "Quit Corvana"
            Layout.alignment: Qt.AlignHCenter
            onClicked: rail.windowActions.quit()
        }
    }
}
