/*
 * Keeps the sharing strip's properties in step with the session, the host's permissions and the
 * banner window. A change in one of the three leads to refresh(), which builds a complete new
 * SharingControls and announces it only if it differs. The operations never alter that value
 * themselves: they start a call on a service or the window, and the strip follows when the change
 * is signalled back.
 */
#include "sharing_banner_view_model.h"

#include "models/record_format.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "services/input/host_capabilities_service.h"
#include "services/records/history_recorder.h"
#include "services/session/session_service.h"
#include "sharing_window.h"

namespace corvana {

SharingBannerViewModel::SharingBannerViewModel(SessionService& session, HostCapabilitiesService& capabilities,
                                               HistoryRecorder& recorder, SharingWindow* window, QObject* parent)
    : QObject(parent), m_session(session), m_capabilities(capabilities), m_recorder(recorder), m_window(window) {
    connect(&m_session, &SessionService::changed, this, &SharingBannerViewModel::refresh);
    connect(&m_capabilities, &HostCapabilitiesService::changed, this, &SharingBannerViewModel::refresh);
    if (m_window) connect(m_window, &SharingWindow::changed, this, &SharingBannerViewModel::refresh);
    // The sources signal only later changes, so the starting state is read here.
    refresh();
}

void SharingBannerViewModel::refresh() {
    // Without a window both flags are false, which gives the expanded strip with the wording for
    // controls that may be captured.
    SharingControls next = SharingControls::from(m_session.state(), m_capabilities.permissions(),
                                                 m_window && m_window->collapsed(),
                                                 m_window && m_window->captureExcluded());
    // All properties share one changed signal, so this check spares the view from reading every
    // one again when nothing it shows is different.
    if (next == m_controls) return;
    m_controls = std::move(next);
    Q_EMIT changed();
}

qint64 SharingBannerViewModel::elapsedSeconds() const {
    // The cast drops the fraction: 1.9 seconds of connection count as 1.
    return std::chrono::duration_cast<std::chrono::seconds>(m_recorder.connectedDuration()).count();
}

QString SharingBannerViewModel::elapsedText() const { return RecordFormat::duration(elapsedSeconds()); }

void SharingBannerViewModel::setAllowControl(bool allowed) {
    if (!m_controls.controlSwitchEnabled()) return;
    detach(m_session.setAllowControl(allowed), lcSession(), "Changing remote control");
}

void SharingBannerViewModel::toggleCollapsed() {
    if (!m_window) return;
    // The target is the opposite of the state last shown, taken from m_controls rather than from
    // the window.
    detach(m_window->setSharingCollapsed(!m_controls.collapsed()), lcDesktop(), "Collapsing the sharing controls");
}

void SharingBannerViewModel::disconnect() { detach(m_session.disconnect(), lcSession(), "Ending the session"); }

void SharingBannerViewModel::startDragging() {
    if (m_window) m_window->startDragging();
}

void SharingBannerViewModel::openPermissionSettings() {
    const std::optional<HostPermission> permission = m_controls.permissionToOpen();
    if (!permission) return;
    detach(m_capabilities.request(*permission, true), lcDesktop(), "Opening host permission settings");
}

} // namespace corvana
