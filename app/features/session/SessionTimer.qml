import QtQuick
import Corvana

// A running duration: asks `elapsedSeconds()` once a second and shows it as MM:SS or HH:MM:SS.
AppText {
    id: timer
    // A function returning the elapsed whole seconds.
    property var elapsedSeconds: function () { return 0 }
    property int tick: 0

    text: { tick; return S.formatDuration(elapsedSeconds()) }
    Timer { interval: 1000; running: true; repeat: true; onTriggered: timer.tick++ }
}
