import QtQuick
import QtQuick.Layouts
import Corvana

// Stands where the viewer screen or the sharing banner goes until those screens are merged in:
// the session's own message on the matching background.
Rectangle {
    property bool stage: false
    color: stage ? Theme.palette.stage : Theme.colors.surface
    AppText {
        anchors.centerIn: parent
        text: Session.message
        color: parent.stage ? Theme.palette.onStage : Theme.colors.onSurface
    }
}
