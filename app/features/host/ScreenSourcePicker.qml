import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// "Choose a monitor to share": one outlined button per monitor with its thumbnail (or the
// monitor placeholder when it has none, or none that decodes) and its name. A click outside
// does nothing; "Cancel sharing" and Esc close it without a monitor.
AppDialog {
    id: dialog
    objectName: "screen-source-picker"
    required property ScreenSourceListModel sources
    property bool answered: false

    heading: "Choose a monitor to share"
    closePolicy: Popup.CloseOnEscape

    ListView {
        id: list
        objectName: "screen-source-list"
        Layout.preferredWidth: 520
        Layout.preferredHeight: 380
        clip: true
        spacing: 12
        model: dialog.sources
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: dialog.heading

        delegate: AbstractButton {
            id: entry
            required property int index
            required property string name
            required property bool hasThumbnail
            required property string thumbnail
            objectName: "screen-source-" + index
            width: ListView.view.width - 12
            implicitHeight: row.implicitHeight + 24
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            text: name
            Accessible.role: Accessible.Button
            Accessible.name: name
            onClicked: dialog.choose(index)

            background: Rectangle {
                radius: 12
                color: "transparent"
                border.width: entry.visualFocus ? 2 : 1
                border.color: entry.visualFocus ? Theme.colors.primary : Theme.colors.outline
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: Theme.colors.primary
                    opacity: entry.pressed ? 0.12 : entry.hovered ? 0.08 : 0
                }
            }
            contentItem: Item {
                implicitHeight: row.implicitHeight
                RowLayout {
                    id: row
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 16
                    Item {
                        implicitWidth: 160
                        implicitHeight: 90
                        Image {
                            objectName: "screen-source-thumbnail"
                            anchors.fill: parent
                            visible: entry.hasThumbnail
                            source: entry.thumbnail
                            fillMode: Image.PreserveAspectFit
                            asynchronous: false
                        }
                        Rectangle {
                            objectName: "screen-source-placeholder"
                            anchors.fill: parent
                            visible: !entry.hasThumbnail
                            radius: 8
                            color: Theme.colors.surfaceContainerHighest
                            AppIcon { anchors.centerIn: parent; name: "monitor"; size: 40 }
                        }
                    }
                    AppText {
                        text: entry.name
                        textStyle: "titleMedium"
                        elide: Text.ElideRight
                        wrapMode: Text.NoWrap
                        Layout.fillWidth: true
                        Accessible.ignored: true
                    }
                }
            }
        }
    }

    actions: [
        AppButton {
            id: cancelButton
            objectName: "picker-cancel"
            kind: "text"
            text: "Cancel sharing"
            onClicked: dialog.choose(-1)
        }
    ]

    function choose(row) {
        if (answered) return
        answered = true
        Host.dialogs.choose(row)
        close()
    }
    // The session no longer asks (time-out, the viewer left): close without an answer.
    function dismiss() {
        answered = true
        close()
    }

    onOpened: {
        list.forceActiveFocus()
        if (list.itemAtIndex(0)) list.itemAtIndex(0).forceActiveFocus(Qt.TabFocusReason)
    }
    onAboutToHide: choose(-1)
    onClosed: {
        Host.dialogs.closeAnimationFinished()
        destroy()
    }
}
