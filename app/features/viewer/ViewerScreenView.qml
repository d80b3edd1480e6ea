import QtQuick
import QtQuick.Controls
import Corvana

// The host's monitor on this device: the video area under the input surface, the session
// toolbar and the statistics panel; its notices go to the window's single notice. It lives
// exactly as long as the shell shows it; its view model leaves full screen and releases the
// renderer when it goes.
FocusScope {
    id: screen
    objectName: "viewer-screen"
    readonly property QtObject viewer: Viewer.open(screen)
    property QtObject appActions

    focus: true
    Component.onCompleted: releaseFocus()
    Connections {
        target: screen.viewer
        function onNotice(text) { if (screen.appActions) screen.appActions.toast(screen, text) }
    }

    // Takes keyboard focus from whatever holds it (the input surface releases held keys) and
    // parks it on the screen itself, where F11 and Esc still work.
    function releaseFocus() { keySink.forceActiveFocus() }
    function setToolbarShown(shown) {
        releaseFocus()
        viewer.setToolbarVisible(shown)
    }

    // F11 and Esc reach here when the input surface lets them through (always F11; Esc only
    // in full screen, otherwise it goes to the host) or when it does not hold focus.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_F11) {
            viewer.toggleFullscreen()
            event.accepted = true
        } else if (event.key === Qt.Key_Escape) {
            releaseFocus()
            viewer.escapePressed()
            event.accepted = true
        }
    }

    Rectangle { anchors.fill: parent; color: Theme.palette.stage }
    Item { id: keySink; objectName: "viewer-key-sink"; focus: true }

    RemoteInputSurface {
        id: surface
        objectName: "viewer-input-surface"
        anchors.fill: parent
        controlEnabled: screen.viewer.inputEnabled
        fullscreen: screen.viewer.fullscreen
        hideLocalCursor: screen.viewer.videoVisible
        videoSize: screen.viewer.videoSize
        Component.onCompleted: screen.viewer.attachInputSurface(surface)

        Item {
            id: videoArea
            objectName: "viewer-video-area"
            anchors.fill: parent

            VideoOutput {
                id: video
                objectName: "viewer-video"
                anchors.fill: parent
                renderer: screen.viewer.renderer
                backgroundColor: Theme.palette.stage
                visible: screen.viewer.showsVideoView && screen.viewer.firstFrame
            }
            Rectangle {
                objectName: "viewer-video-cover"
                anchors.fill: parent
                color: Theme.palette.stage
                visible: screen.viewer.coverShown
            }
            WaitingView {
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 48)
                viewer: screen.viewer
                visible: screen.viewer.waitingShown
            }
        }
    }

    SessionToolbar {
        id: toolbar
        viewer: screen.viewer
        anchors { left: parent.left; right: parent.right }
        y: screen.viewer.toolbarVisible ? 0 : -height
        opacity: screen.viewer.toolbarVisible ? 1 : 0
        visible: opacity > 0
        enabled: screen.viewer.toolbarVisible
        Accessible.ignored: !screen.viewer.toolbarVisible
        Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        Behavior on opacity { NumberAnimation { duration: 180 } }
        onReleaseFocus: screen.releaseFocus()
        onHideRequested: screen.setToolbarShown(false)
        onFullscreenRequested: screen.viewer.toggleFullscreen()
    }

    ViewerIconButton {
        objectName: "viewer-show-toolbar"
        anchors { top: parent.top; right: parent.right; topMargin: 8; rightMargin: 16 }
        visible: !screen.viewer.toolbarVisible
        tonal: true
        glyph: "\ue5cf"
        tooltip: "Show session toolbar"
        onClicked: screen.setToolbarShown(true)
    }

    StatisticsPanel {
        anchors { right: parent.right; rightMargin: 16; top: parent.top }
        anchors.topMargin: screen.viewer.toolbarVisible ? 160 : 16
        visible: screen.viewer.statsShown
        viewer: screen.viewer
    }
}
