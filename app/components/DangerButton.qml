import QtQuick
import Corvana

// A filled button in the error colours with the link-off icon before its label.
AppButton {
    kind: "danger"
    iconName: "link_off"
}
