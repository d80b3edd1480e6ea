import QtQuick
import QtQuick.Controls
import Corvana

// A pop-up menu on the themed popup surface.
Menu {
    background: PopupSurface {}
}
