import QtQuick
import QtQuick.Layouts
import Corvana

// Home: heading with the connection indicator, the session panel, the own device and connect
// cards (side by side from 720 wide), the status card and the recent strip.
PageBody {
    id: page
    objectName: "home-screen"
    property AppActions appActions
    readonly property bool sideBySide: contentWidth >= 720
    readonly property real cardWidth: sideBySide ? (contentWidth - 24) / 2 : contentWidth

    PageHeading {
        title: "Remote desktop"
        subtitle: "Your devices, one secure connection away."
        trailing: ConnectionIndicator {}
    }

    SessionPanel { page: page; appActions: page.appActions }

    GridLayout {
        Layout.fillWidth: true
        columns: page.sideBySide ? 2 : 1
        columnSpacing: 24
        rowSpacing: 24
        OwnDeviceCard {
            page: page
            appActions: page.appActions
            Layout.fillHeight: true
            Layout.preferredWidth: page.cardWidth
        }
        ConnectCard {
            id: connectCard
            Layout.fillHeight: true
            Layout.preferredWidth: page.cardWidth
        }
    }

    StatusCard { Layout.fillWidth: true; Layout.topMargin: 24 }

    RecentStripSlot { page: page; appActions: page.appActions; Layout.fillWidth: true; Layout.topMargin: 32 }
}
