// The system theme values in the registry as the tray and the host window's title bar read
// them, and the host window's own life cycle: the dark title bar at creation and after a theme
// change, the shared window class, and the end of the message loop when the window goes.
#include "tray_theme_registry_win.h"
#include "title_bar_theme_win.h"
#include "win32_window_win.h"
#include "win_check.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

using namespace corvana;
using namespace corvana::runner;

namespace {

const wchar_t* personalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

void setValue(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, personalizeKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

void removeValue(const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, personalizeKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

struct Stored {
    const char* name;
    std::function<void(const wchar_t*)> write;
    std::optional<std::uint64_t> trayReads;
    std::optional<bool> titleBarDark;
};

void dword(const wchar_t* name, DWORD value) { setValue(name, REG_DWORD, &value, sizeof(value)); }

// Every DwmSetWindowAttribute call the window makes, in order.
struct AttributeCall {
    DWORD attribute;
    BOOL value;
};
std::vector<AttributeCall> g_attributeCalls;

HRESULT WINAPI recordAttribute(HWND, DWORD attribute, LPCVOID data, DWORD size) {
    g_attributeCalls.push_back({attribute, size == sizeof(BOOL) ? *static_cast<const BOOL*>(data) : -1});
    return S_OK;
}

// A window whose content is a plain child window.
class ContentWindow final : public Win32Window {
public:
    ContentWindow() : Win32Window(&recordAttribute) {}

protected:
    bool attachContent() override {
        HWND child = CreateWindowW(L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, handle(), nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        if (!child) return false;
        setContent(child);
        return true;
    }
    void releaseContent() override { ++released; }

public:
    int released = 0;
};

bool quitPosted(WPARAM& code) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            code = message.wParam;
            return true;
        }
        DispatchMessageW(&message);
    }
    return false;
}

} // namespace

int main() {
    const Stored cases[] = {
        {"dark (0)", [](const wchar_t* n) { dword(n, 0); }, 0, true},
        {"light (1)", [](const wchar_t* n) { dword(n, 1); }, 1, false},
        {"any other number", [](const wchar_t* n) { dword(n, 2); }, 2, false},
        {"a 64-bit value",
         [](const wchar_t* n) {
             const std::uint64_t value = 0;
             setValue(n, REG_QWORD, &value, sizeof(value));
         },
         0, std::nullopt},
        {"text",
         [](const wchar_t* n) { setValue(n, REG_SZ, L"0", 2 * sizeof(wchar_t)); },
         std::nullopt, std::nullopt},
        {"missing", [](const wchar_t* n) { removeValue(n); }, std::nullopt, std::nullopt},
    };
    for (const Stored& c : cases) {
        removeValue(L"SystemUsesLightTheme");
        removeValue(L"AppsUseLightTheme");
        c.write(L"SystemUsesLightTheme");
        WIN_CHECK(win32::readSystemUsesLightTheme() == c.trayReads);
        if (win32::readSystemUsesLightTheme() != c.trayReads) std::fprintf(stderr, "  tray: %s\n", c.name);
        WIN_CHECK(!appsUseDarkTheme().has_value()); // the tray's value is not the apps' value

        c.write(L"AppsUseLightTheme");
        WIN_CHECK(appsUseDarkTheme() == c.titleBarDark);
        if (appsUseDarkTheme() != c.titleBarDark) std::fprintf(stderr, "  title bar: %s\n", c.name);

        // The window sets attribute 20 from the value, or leaves it alone.
        g_attributeCalls.clear();
        ContentWindow window;
        WIN_CHECK(window.createWindow(L"Theme", LogicalPoint{10, 10}, LogicalSize{320, 200}));
        if (c.titleBarDark) {
            WIN_CHECK_EQUAL(g_attributeCalls.size(), size_t{1}, c.name);
            if (!g_attributeCalls.empty()) {
                WIN_CHECK_EQUAL(g_attributeCalls[0].attribute, DWORD{20}, c.name);
                WIN_CHECK_EQUAL(g_attributeCalls[0].value, *c.titleBarDark ? TRUE : FALSE, c.name);
            }
        } else {
            WIN_CHECK_EQUAL(g_attributeCalls.size(), size_t{0}, c.name);
        }
    }

    // Switching the system to dark while the window is open turns its title bar dark.
    dword(L"AppsUseLightTheme", 1);
    g_attributeCalls.clear();
    {
        ContentWindow window;
        WIN_CHECK(window.createWindow(L"Theme", LogicalPoint{10, 10}, LogicalSize{320, 200}));
        dword(L"AppsUseLightTheme", 0);
        SendMessageW(window.handle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        WIN_CHECK_EQUAL(g_attributeCalls.size(), size_t{2}, "after the theme change");
        if (g_attributeCalls.size() == 2) {
            WIN_CHECK_EQUAL(g_attributeCalls[0].value, FALSE, "at creation");
            WIN_CHECK_EQUAL(g_attributeCalls[1].value, TRUE, "after the theme change");
        }
    }

    // The class is registered while any window object exists and goes with the last one.
    {
        ContentWindow first;
        WIN_CHECK(first.createWindow(L"First", LogicalPoint{10, 10}, LogicalSize{320, 200}));
        {
            ContentWindow second;
            WIN_CHECK(second.createWindow(L"Second", LogicalPoint{40, 40}, LogicalSize{320, 200}));
            WIN_CHECK_EQUAL(Win32Window::liveWindowCount(), 2, "two windows");
        }
        WIN_CHECK_EQUAL(Win32Window::windowClassRegistered(), true, "one window left");
        WNDCLASSW found{};
        WIN_CHECK(GetClassInfoW(GetModuleHandleW(nullptr), L"CorvanaHostWindow", &found));
        // A second createWindow replaces the native window of the same object.
        HWND before = first.handle();
        WIN_CHECK(first.createWindow(L"First again", LogicalPoint{10, 10}, LogicalSize{320, 200}));
        WIN_CHECK(!IsWindow(before));
        WIN_CHECK_EQUAL(first.released, 1, "releasing the replaced content");
    }
    WIN_CHECK_EQUAL(Win32Window::liveWindowCount(), 0, "no windows");
    WIN_CHECK_EQUAL(Win32Window::windowClassRegistered(), false, "no windows");
    WNDCLASSW gone{};
    WIN_CHECK(!GetClassInfoW(GetModuleHandleW(nullptr), L"CorvanaHostWindow", &gone));

    // Destroying the window releases its content and, with quit-on-close, ends the loop with 0.
    {
        ContentWindow window;
        WIN_CHECK(window.createWindow(L"Quit", LogicalPoint{10, 10}, LogicalSize{320, 200}));
        window.setQuitOnClose(true);
        HWND content = window.content();
        // The content fills the client area and follows a resize.
        SetWindowPos(window.handle(), nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client{};
        RECT child{};
        GetClientRect(window.handle(), &client);
        GetClientRect(content, &child);
        WIN_CHECK(EqualRect(&client, &child));
        DestroyWindow(window.handle());
        WIN_CHECK_EQUAL(window.released, 1, "releasing the content");
        WIN_CHECK(window.handle() == nullptr);
        WPARAM code = 99;
        WIN_CHECK_EQUAL(quitPosted(code), true, "quit message");
        WIN_CHECK_EQUAL(code, WPARAM{0}, "exit code");
    }
    {
        ContentWindow window;
        WIN_CHECK(window.createWindow(L"Stay", LogicalPoint{10, 10}, LogicalSize{320, 200}));
        DestroyWindow(window.handle());
        WPARAM code = 99;
        WIN_CHECK_EQUAL(quitPosted(code), false, "no quit without quit-on-close");
    }

    removeValue(L"SystemUsesLightTheme");
    removeValue(L"AppsUseLightTheme");
    return corvana::wintest::finish("tst_win_theme_window");
}
