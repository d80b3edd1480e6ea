/*
 * Reduces the session state, the permission list and the window's two flags to one comparable
 * value, from which the strip's texts are derived. from() copies what it needs, so the result does
 * not depend on its inputs afterwards. The text methods work from the stored fields alone.
 */
#include "sharing_controls.h"

#include "models/device_id.h"

namespace corvana {

SharingControls SharingControls::from(const SessionState& session, const QList<PermissionStatus>& permissions,
                                      bool collapsed, bool captureExcluded) {
    SharingControls out;
    out.m_collapsed = collapsed;
    out.m_captureExcluded = captureExcluded;
    out.m_peerId = session.peerId.value_or(QString());
    // A message that is not an error is left out, so peerPrefix() keeps showing the peer.
    if (session.isError) out.m_errorMessage = session.message;
    out.m_controlAllowed = session.controlAllowed;
    // All three conditions are needed: a connected session whose earlier control change is still
    // pending keeps the switch disabled until that change is settled.
    out.m_controlSwitchEnabled =
        session.phase == SessionPhase::connected && !session.controlPending && session.controlSupported;
    out.m_controlMessage = session.controlMessage;
    // The order of the list decides. If the first entry is granted and the next two are not, the
    // second is offered; with everything granted the field stays empty.
    for (const PermissionStatus& status : permissions) {
        if (!status.granted) {
            out.m_permissionToOpen = status.permission;
            break;
        }
    }
    return out;
}

QString SharingControls::title() const {
    return m_collapsed ? QStringLiteral("Sharing screen") : QStringLiteral("Your screen is being shared");
}

QString SharingControls::titleTooltip() const {
    // The reverse of title(), so the tooltip adds the wording that the visible title leaves out.
    return m_collapsed ? QStringLiteral("Your screen is being shared") : QStringLiteral("Sharing screen");
}

QString SharingControls::controlLabel() const {
    return m_controlAllowed ? QStringLiteral("Allow control") : QStringLiteral("View-only");
}

QString SharingControls::indicatorTooltip() const {
    if (m_captureExcluded) {
        return QStringLiteral("Sharing controls are visible locally and excluded from compatible Windows captures.");
    }
    return QStringLiteral(
        "These controls may appear in the shared screen on this system. Drag or collapse them to make more room.");
}

QString SharingControls::collapseTooltip() const {
    return m_collapsed ? QStringLiteral("Show sharing controls") : QStringLiteral("Collapse sharing controls");
}

QString SharingControls::peerPrefix() const {
    if (m_errorMessage) return {};
    return DeviceId::format(m_peerId) + QStringLiteral(" · ");
}

} // namespace corvana
