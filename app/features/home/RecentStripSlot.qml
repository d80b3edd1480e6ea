import QtQuick
import QtQuick.Layouts

// Where the recent strip (the two most recently seen devices) stands on Home. The records
// screens fill it; until then it is empty and takes no space.
Item {
    objectName: "recent-strip-slot"
    implicitHeight: 0
}
