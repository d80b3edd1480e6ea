import QtQuick

// The window operations the title bar and the rail call. They act on the window directly until
// the desktop service publishes its own; swapping to it changes only this file.
QtObject {
    property Window window
    // The latest failed window or tray action; empty while none has failed.
    readonly property string lastError: ""
    readonly property bool maximized: window ? window.visibility === Window.Maximized : false

    function minimizeToTray() { if (window) window.showMinimized() }
    function toggleMaximized() {
        if (!window) return
        if (window.visibility === Window.Maximized) window.showNormal()
        else window.showMaximized()
    }
    function closeWindow() { if (window) window.close() }
    function startDragging() { if (window) window.startSystemMove() }
    // Closing the last window runs the quit sequence (session bye, server leave, history writes).
    function quit() { if (window) window.close() }
}
