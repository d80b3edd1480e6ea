import QtQuick
import QtQuick.Layouts
import Corvana

// The application icon as a size × size square.
Image {
    property int size: 40
    width: size
    height: size
    Layout.preferredWidth: size
    Layout.preferredHeight: size
    sourceSize: Qt.size(size * 2, size * 2)
    source: Theme.assetUrl("assets/icons/app_icon.png")
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.ignored: true
}
