#include "win32_window_win.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

namespace corvana::runner {

namespace {

constexpr const wchar_t* windowClassName = L"CorvanaHostWindow";
constexpr int applicationIconResource = 101;

// The class is shared by every window object of the process: registered on first use and
// unregistered when the last object goes.
int g_liveWindows = 0;
bool g_classRegistered = false;

UINT monitorDpi(HMONITOR monitor) {
    UINT dpiX = 96;
    UINT dpiY = 96;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) return 96;
    return dpiX;
}

int scale(int logical, double factor) { return static_cast<int>(logical * factor); }

// Lets Windows scale the title bar and borders of a per-monitor aware window (Windows 10 1607
// and later; looked up so older systems still start).
void enableNonClientDpiScaling(HWND window) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32) return;
    using Function = BOOL(WINAPI*)(HWND);
    auto function = reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (function) function(window);
}

} // namespace

Win32Window::Win32Window(WindowAttributeSetter setAttribute)
    : m_setAttribute(setAttribute ? setAttribute : &DwmSetWindowAttribute) {
    ++g_liveWindows;
}

Win32Window::~Win32Window() {
    --g_liveWindows;
    destroy();
}

int Win32Window::liveWindowCount() { return g_liveWindows; }
bool Win32Window::windowClassRegistered() { return g_classRegistered; }

bool Win32Window::createWindow(const std::wstring& title, LogicalPoint origin, LogicalSize size) {
    destroy();
    if (!g_classRegistered) {
        WNDCLASSW windowClass{};
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = windowClassName;
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(applicationIconResource));
        windowClass.lpfnWndProc = &Win32Window::windowProcedure;
        if (!RegisterClassW(&windowClass)) return false;
        g_classRegistered = true;
    }

    const POINT target{origin.x, origin.y};
    const HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const double factor = monitorDpi(monitor) / 96.0;

    HWND window = CreateWindowW(windowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, scale(origin.x, factor),
                                scale(origin.y, factor), scale(size.width, factor), scale(size.height, factor),
                                nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window) return false;
    applyTitleBarTheme(window, m_setAttribute);
    return attachContent();
}

void Win32Window::destroy() {
    if (m_window) {
        // WM_DESTROY forgets the handle and releases the content.
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    // Fails while a window of the class still exists; the last destructor tries again.
    if (g_liveWindows == 0 && g_classRegistered && UnregisterClassW(windowClassName, GetModuleHandleW(nullptr)))
        g_classRegistered = false;
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->m_window = window;
        enableNonClientDpiScaling(window);
    } else if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return self->handleWindowMessage(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::handleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        // Later messages (WM_NCDESTROY) must not reach an object that may be gone.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        m_window = nullptr;
        releaseContent();
        m_content = nullptr;
        destroy();
        if (m_quitOnClose) PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (m_content) {
            const RECT area = clientArea();
            MoveWindow(m_content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (m_content) SetFocus(m_content);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyTitleBarTheme(window, m_setAttribute);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

void Win32Window::setContent(HWND content) {
    m_content = content;
    SetParent(content, m_window);
    const RECT area = clientArea();
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    SetFocus(content);
}

RECT Win32Window::clientArea() const {
    RECT area{};
    GetClientRect(m_window, &area);
    return area;
}

} // namespace corvana::runner
