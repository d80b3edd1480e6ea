#pragma once

#include "title_bar_theme_win.h"

#include <windows.h>

#include <string>

namespace corvana::runner {

struct LogicalPoint {
    int x = 0;
    int y = 0;
};
struct LogicalSize {
    int width = 0;
    int height = 0;
};

// A top-level window scaled for its monitor's DPI, with a title bar that follows the system's
// app theme, hosting one child content window that fills its client area.
class Win32Window {
public:
    explicit Win32Window(WindowAttributeSetter setAttribute = nullptr);
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Origin and size in logical pixels (96 DPI). False when the native window is not created or
    // the content cannot be attached.
    bool createWindow(const std::wstring& title, LogicalPoint origin, LogicalSize size);
    // When set, destroying the window ends the message loop with exit code 0.
    void setQuitOnClose(bool quitOnClose) { m_quitOnClose = quitOnClose; }
    // Destroys the native window if there is one.
    void destroy();

    HWND handle() const { return m_window; }
    HWND content() const { return m_content; }

    // How many Win32Window objects exist, and whether the window class is registered.
    static int liveWindowCount();
    static bool windowClassRegistered();

protected:
    virtual LRESULT handleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // Called once the native window exists.
    virtual bool attachContent() { return true; }
    // Called when the native window is destroyed.
    virtual void releaseContent() {}

    void setContent(HWND content);
    RECT clientArea() const;

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND m_window = nullptr;
    HWND m_content = nullptr;
    bool m_quitOnClose = false;
    WindowAttributeSetter m_setAttribute;
};

} // namespace corvana::runner
