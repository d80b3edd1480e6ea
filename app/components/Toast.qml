import QtQuick
import QtQuick.Controls
import Corvana

// The single floating notice: inverse-surface, radius 12, 14/400 text, shown for 4 seconds.
Popup {
    id: toast
    objectName: "toast"
    property string message

    function show(text) {
        close()
        message = text
        open()
        timer.restart()
    }

    x: (parent ? parent.width - width : 0) / 2
    y: parent ? parent.height - height - 24 : 0
    width: Math.min(label.implicitWidth + 32, parent ? parent.width - 48 : 600)
    padding: 14
    closePolicy: Popup.NoAutoClose
    modal: false
    focus: false
    background: Rectangle { color: Theme.colors.inverseSurface; radius: 12 }
    contentItem: AppText {
        id: label
        text: toast.message
        textStyle: "bodyMedium"
        color: Theme.colors.onInverseSurface
        Accessible.role: Accessible.AlertMessage
    }
    Timer { id: timer; interval: 4000; onTriggered: toast.close() }
}
