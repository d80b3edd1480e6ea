import QtQuick
import Corvana

// Wraps the window content: announces each finished session once, and covers the window with
// the reconnecting overlay while the server connection is being restored after a viewer session.
Item {
    id: layer
    default property alias content: holder.data
    property AppActions appActions

    Item { id: holder; anchors.fill: parent }

    ReconnectingOverlay {
        anchors.fill: parent
        visible: SessionEvents.reconnecting
    }

    Connections {
        target: SessionEvents
        function onAnnounce(text) {
            // After the current frame, and only if the layer is still shown.
            Qt.callLater(function () { if (layer.appActions) layer.appActions.toast(layer, text) })
        }
    }
}
