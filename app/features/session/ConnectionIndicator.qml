import QtQuick
import Corvana

// The signaling status as a chip: success when online, danger on an error, warning otherwise.
StatusChip {
    objectName: "connection-indicator"
    label: Signaling.statusLabel
    tone: Signaling.online ? Theme.Success : Signaling.isError ? Theme.Danger : Theme.Warning
}
