import QtQuick
import QtQuick.Layouts
import Corvana

// What stands in for the picture: the video error, the disconnecting notice or the wait, and
// "Retry screen" while there is an error.
ColumnLayout {
    id: view
    property QtObject viewer
    spacing: 16

    AppText {
        objectName: "viewer-waiting-text"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 560
        text: view.viewer ? view.viewer.waitingText : ""
        textStyle: "bodyMedium"
        color: Theme.palette.onStage
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    TonalButton {
        objectName: "viewer-retry-screen"
        Layout.alignment: Qt.AlignHCenter
        visible: view.viewer && view.viewer.videoError.length > 0
        enabled: view.viewer && !view.viewer.retrying
        text: "Retry screen"
        iconName: "refresh"
        onClicked: view.viewer.retryScreen()
    }
}
