#include "desktop_host_window.h"

#include "services/desktop/desktop_service.h"

namespace corvana {

DesktopSharingWindow::DesktopSharingWindow(DesktopService& desktop, QObject* parent)
    : SharingWindow(parent), m_desktop(desktop) {
    connect(&m_desktop, &DesktopService::changed, this, &SharingWindow::changed);
}

bool DesktopSharingWindow::collapsed() const { return m_desktop.isCollapsed(); }

bool DesktopSharingWindow::captureExcluded() const { return m_desktop.isCaptureExcluded(); }

QCoro::Task<> DesktopSharingWindow::setSharingCollapsed(bool collapsed) {
    return m_desktop.setSharingCollapsed(collapsed);
}

void DesktopSharingWindow::startDragging() { m_desktop.startDragging(); }

QCoro::Task<> DesktopForegroundWindow::show() {
    if (m_desktop) co_await m_desktop->show();
}

} // namespace corvana
