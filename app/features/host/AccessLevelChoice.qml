import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// Two joined segments, exactly one selected: "View-only" (false) and "Allow control" (true).
Rectangle {
    id: choice
    property bool allowControl: false
    signal chosen(bool allowControl)

    implicitWidth: row.implicitWidth
    implicitHeight: 40
    radius: 20
    color: "transparent"
    Accessible.role: Accessible.Grouping
    Accessible.name: "Access level"

    component Segment: AbstractButton {
        id: segment
        property string iconName
        property bool value
        readonly property bool selected: choice.allowControl === value
        checkable: true
        checked: selected
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        implicitHeight: 40
        implicitWidth: content.implicitWidth + 32
        Accessible.role: Accessible.RadioButton
        Accessible.name: text
        Accessible.checked: selected
        onClicked: { checked = Qt.binding(function () { return segment.selected }); choice.chosen(value) }

        // Rounded on the outer side only, so the pair reads as one pill.
        background: Item {
            clip: true
            Rectangle {
                x: segment.value ? -20 : 0
                width: parent.width + 20
                height: parent.height
                radius: 20
                color: segment.selected ? Theme.colors.secondaryContainer : "transparent"
                border.width: segment.visualFocus ? 2 : 0
                border.color: Theme.colors.primary
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: Theme.colors.onSurface
                    opacity: segment.pressed ? 0.12 : segment.hovered ? 0.08 : 0
                }
            }
        }
        contentItem: Item {
            implicitWidth: content.implicitWidth
            implicitHeight: content.implicitHeight
            RowLayout {
                id: content
                anchors.centerIn: parent
                spacing: 8
                AppIcon {
                    name: segment.iconName
                    size: 18
                    color: segment.selected ? Theme.colors.onSecondaryContainer : Theme.colors.onSurface
                }
                AppText {
                    text: segment.text
                    textStyle: "labelLarge"
                    wrapMode: Text.NoWrap
                    color: segment.selected ? Theme.colors.onSecondaryContainer : Theme.colors.onSurface
                    Accessible.ignored: true
                }
            }
        }
    }

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 0
        Segment {
            objectName: "access-view-only"
            text: "View-only"
            iconName: "visibility"
            value: false
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: Theme.colors.outline }
        Segment {
            objectName: "access-allow-control"
            text: "Allow control"
            iconName: "mouse"
            value: true
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 20
        color: "transparent"
        border.width: 1
        border.color: Theme.colors.outline
    }
}
