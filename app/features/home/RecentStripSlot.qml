import QtQuick
import QtQuick.Layouts
import Corvana

// Where the recent strip (the two most recently seen devices) stands on Home.
RecentStrip {
    objectName: "recent-strip-slot"
}
