#include "host_window_win.h"

#include <cstdio>

namespace corvana::runner {

HostWindow::~HostWindow() {
    // While this object is whole, so the engine goes before the window.
    destroy();
}

bool HostWindow::attachContent() {
    if (!m_engine) return false;
    const RECT area = clientArea();
    m_controller = ViewController::create(*m_engine, m_project, area.right - area.left, area.bottom - area.top);
    if (!m_controller) return false;
    for (const char* name : pluginNames) {
        if (!m_controller->registerPlugin(name)) std::fprintf(stderr, "corvana: no native plug-in %s\n", name);
    }
    setContent(m_controller->viewWindow());
    const HWND window = handle();
    m_controller->onNextFrame([window] { ShowWindow(window, SW_SHOWNORMAL); });
    m_controller->forceRedraw();
    return true;
}

void HostWindow::releaseContent() { m_controller.reset(); }

LRESULT HostWindow::handleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (m_controller) {
        if (const auto result = m_controller->handleTopLevelMessage(window, message, wparam, lparam)) return *result;
    }
    if (message == WM_FONTCHANGE && m_controller) m_controller->reloadSystemFonts();
    return Win32Window::handleWindowMessage(window, message, wparam, lparam);
}

} // namespace corvana::runner
