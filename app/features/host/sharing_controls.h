#pragma once

#include "models/session_state.h"
#include "services/input/host_permission.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvana {

// What the sharing strip shows, from the session state, the host's permissions and the
// banner window's state. A plain value; the view model turns it into properties and runs the
// operations it names.
class SharingControls {
public:
    static SharingControls from(const SessionState& session, const QList<PermissionStatus>& permissions,
                                bool collapsed, bool captureExcluded);

    bool collapsed() const { return m_collapsed; }
    bool captureExcluded() const { return m_captureExcluded; }
    // The peer's ID as held by the session (empty when none).
    const QString& peerId() const { return m_peerId; }
    // The session's message when it is an error; it replaces the peer and timer line.
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    bool controlAllowed() const { return m_controlAllowed; }
    // Connected, no control change pending, and control supported.
    bool controlSwitchEnabled() const { return m_controlSwitchEnabled; }
    const QString& controlMessage() const { return m_controlMessage; }
    // The first permission that is not granted, whose settings the strip offers to open.
    const std::optional<HostPermission>& permissionToOpen() const { return m_permissionToOpen; }

    QString title() const;
    QString titleTooltip() const;
    QString controlLabel() const;
    QString indicatorTooltip() const;
    QString collapseTooltip() const;
    // "123 456 789 · " before the live timer; empty when an error line is shown instead.
    QString peerPrefix() const;

    bool operator==(const SharingControls&) const = default;

private:
    bool m_collapsed = false;
    bool m_captureExcluded = false;
    QString m_peerId;
    std::optional<QString> m_errorMessage;
    bool m_controlAllowed = false;
    bool m_controlSwitchEnabled = false;
    QString m_controlMessage;
    std::optional<HostPermission> m_permissionToOpen;
};

} // namespace corvana
