import QtQuick
import Corvana

// The window operations the title bar and the rail call: through the desktop service, which
// decides what closing means (to the tray, disconnecting while sharing, or quitting), and on the
// window itself where the program runs none (single-screen tests).
QtObject {
    property Window window
    readonly property var desktop: Desktop.service
    // The latest failed window or tray action; empty while none has failed.
    readonly property string lastError: desktop ? desktop.lastError : ""
    readonly property bool maximized: desktop ? desktop.maximized
                                              : (window ? window.visibility === Window.Maximized : false)

    function minimizeToTray() {
        if (desktop) desktop.requestMinimizeToTray()
        else if (window) window.showMinimized()
    }
    function toggleMaximized() {
        if (desktop) {
            desktop.requestToggleMaximized()
        } else if (window) {
            if (window.visibility === Window.Maximized) window.showNormal()
            else window.showMaximized()
        }
    }
    function closeWindow() {
        if (desktop) desktop.requestClose()
        else if (window) window.close()
    }
    function startDragging() {
        if (desktop) desktop.startDragging()
        else if (window) window.startSystemMove()
    }
    // The quit sequence: session bye, server leave, history writes.
    function quit() {
        if (desktop) desktop.requestQuit()
        else if (window) window.close()
    }
}
