import QtQuick

// Wraps the window content so the host's approval dialog can open over any page. The approval
// flow fills this in; until then it only holds the content.
Item {
    default property alias content: holder.data
    Item { id: holder; anchors.fill: parent }
}
