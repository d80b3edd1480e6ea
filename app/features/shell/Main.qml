import QtQuick
import QtQuick.Controls.Material

ApplicationWindow {
    id: window
    title: "Corvana"
    width: 1280
    height: 720
    minimumWidth: 800
    minimumHeight: 560
    visible: true

    Material.theme: Material.System
}
