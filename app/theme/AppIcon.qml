import QtQuick
import Corvana

// One glyph of the bundled Material icon font, by name. Decorative: the control that holds it
// carries the accessible name.
Text {
    property string name
    property int size: 20

    readonly property var codepoints: ({
        "grid_view": "\ue9b0", "history": "\ue889", "contacts": "\ue0ba", "tune": "\ue429",
        "info": "\ue88e", "info_outline": "\ue88f", "power": "\ue8ac", "minus": "\ue15b",
        "square": "\ue3c6", "close": "\ue5cd", "link_off": "\ue16f", "warning": "\ue002",
        "copy": "\ue14d", "share": "\ue80d", "visibility": "\ue8f4", "visibility_off": "\ue8f5",
        "refresh": "\ue5d5", "north_east": "\uf1e1", "arrow_forward": "\ue5c8",
        "hourglass": "\ue88b", "shield": "\ue9e0", "error_outline": "\ue001", "ping": "\uebca",
        "desktop": "\ue30c", "check_circle": "\ue86c",
        "add": "\ue145", "file_open": "\ueaf3", "download": "\uf090", "search": "\ue8b6", "star": "\ue838", "star_border": "\ue83a", "login": "\uea77", "more_vert": "\ue5d4", "sweep": "\uf0ff", "person_remove": "\uef66", "lock": "\ue897", "timer": "\ue425", "south_west": "\uf1e3", "error": "\ue000", "memory": "\ue322",
        "mouse": "\ue323", "screen_share": "\ue0e2", "stop": "\ue047", "unfold_less": "\ue5d6",
        "unfold_more": "\ue5d7", "admin_panel_settings": "\uef3d", "monitor": "\uef5b"
    })

    text: codepoints[name] || ""
    font.family: "Material Icons"
    font.pixelSize: size
    color: Theme.colors.onSurfaceVariant
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
