import QtQuick
import Corvana

// The whole window while the host shares its screen: the desktop service has shrunk it into an
// always-on-top strip; this fills it with the sharing controls.
Rectangle {
    objectName: "sharing-banner"
    color: Theme.colors.surface
    SharingControls {
        anchors.fill: parent
        banner: Host.banner
    }
}
