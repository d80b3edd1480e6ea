#pragma once

#include <QString>

namespace corvana {

// Operating-system permissions the host can request, in display order. The value names travel
// over the macOS bridge.
enum class HostPermission { screenRecording, accessibility };

inline QString hostPermissionName(HostPermission permission) {
    return permission == HostPermission::screenRecording ? QStringLiteral("screenRecording")
                                                         : QStringLiteral("accessibility");
}

struct PermissionStatus {
    HostPermission permission;
    bool granted = false;

    bool operator==(const PermissionStatus&) const = default;
};

} // namespace corvana
