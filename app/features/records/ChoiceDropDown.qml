import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// A labelled drop-down over {label, value} items; `value` is the shown item's value and
// chosen(value) reports the user's pick (a pick without a value reports nothing).
ColumnLayout {
    id: root
    property string label
    property var options: []
    property string value
    property alias box: combo
    signal chosen(string value)

    spacing: 4
    Layout.fillWidth: false

    AppText { text: root.label; textStyle: "labelMedium"; color: Theme.colors.onSurfaceVariant }
    ComboBox {
        id: combo
        objectName: root.objectName.length > 0 ? root.objectName + "-box" : ""
        Layout.preferredWidth: 280
        implicitHeight: 48
        model: root.options
        textRole: "label"
        valueRole: "value"
        font: Theme.font("bodyLarge")
        // Read count so the shown item is found again once the items arrive.
        currentIndex: count > 0 ? indexOfValue(root.value) : -1
        Accessible.name: root.label
        popup.background: PopupSurface {}
        onActivated: function (index) {
            const picked = index >= 0 ? root.options[index].value : undefined
            if (picked !== undefined) root.chosen(picked)
            // The shown item follows the stored value, not the click.
            currentIndex = Qt.binding(function () { return count > 0 ? indexOfValue(root.value) : -1 })
        }
    }
}
