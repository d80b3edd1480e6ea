import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// A filled text field (surface-container-lowest, radius 8, outline border, 2-pixel primary when
// focused) with a floating label, an optional hint, an optional reveal toggle for passwords and
// the validation message under it. `fieldName` becomes the inner field's objectName.
ColumnLayout {
    id: root
    property alias field: input
    property alias text: input.text
    property string fieldName
    property string label
    property string hint
    property string errorText
    property bool password: false
    property bool revealed: false
    property bool revealToggle: false
    property int maximumLength: 32767
    property bool showCounter: false
    signal accepted()
    signal edited()

    spacing: 4
    Layout.fillWidth: true

    TextField {
        id: input
        objectName: root.fieldName
        Layout.fillWidth: true
        implicitHeight: 56
        topInset: 0
        bottomInset: 0
        leftPadding: 16
        rightPadding: root.revealToggle ? 52 : 16
        topPadding: 22
        bottomPadding: 6
        font: Theme.font("bodyLarge")
        color: Theme.colors.onSurface
        selectionColor: Theme.alpha(Theme.colors.tertiary, 0.22)
        selectedTextColor: Theme.colors.onSurface
        placeholderText: activeFocus ? root.hint : ""
        placeholderTextColor: Theme.colors.onSurfaceVariant
        maximumLength: root.maximumLength
        echoMode: root.password && !root.revealed ? TextInput.Password : TextInput.Normal
        passwordCharacter: "•"
        inputMethodHints: root.password ? (Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
                                           | Qt.ImhHiddenText) : Qt.ImhNone
        Accessible.name: root.label
        Accessible.description: root.errorText
        onAccepted: root.accepted()
        onTextEdited: root.edited()

        background: Rectangle {
            radius: 8
            color: Theme.colors.surfaceContainerLowest
            border.width: input.activeFocus ? 2 : 1
            border.color: root.errorText.length > 0 ? Theme.colors.error
                        : input.activeFocus ? Theme.colors.primary : Theme.colors.outline
        }

        // The label sits in the field while it is empty and unfocused, and floats above the text otherwise.
        AppText {
            readonly property bool floating: input.activeFocus || input.text.length > 0
            x: 16
            y: floating ? 6 : (input.height - height) / 2
            text: root.label
            textStyle: floating ? "labelMedium" : "bodyLarge"
            color: root.errorText.length > 0 ? Theme.colors.error
                 : input.activeFocus ? Theme.colors.primary : Theme.colors.onSurfaceVariant
            wrapMode: Text.NoWrap
            Accessible.ignored: true
        }

        AppIconButton {
            visible: root.revealToggle
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: root.revealed ? "visibility_off" : "visibility"
            tooltip: root.revealed ? "Hide password" : "Show password"
            objectName: root.fieldName + "-reveal"
            onClicked: root.revealed = !root.revealed
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        visible: root.errorText.length > 0 || root.showCounter
        AppText {
            text: root.errorText
            textStyle: "bodySmall"
            color: Theme.colors.error
            Layout.fillWidth: true
        }
        AppText {
            visible: root.showCounter
            text: input.length + "/" + root.maximumLength
            textStyle: "bodySmall"
            color: Theme.colors.onSurfaceVariant
        }
    }
}
