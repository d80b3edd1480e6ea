// The Windows injector's system calls against the real SendInput: a test window on the shared
// monitor receives the clicks, wheel turns and keys, built the way the injector builds them
// (absolute virtual-desktop moves, scan codes from the injector's key map).
#include "services/input/win32_input_api.h"
#include "services/input/windows_key_map.h"
#include "win_check.h"
#include "win_helpers.h"

#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace corvana;
using corvana::wintest::pumpUntil;

namespace {

constexpr std::uint32_t moveAbsoluteVirtualDesk = 0xC001; // MOVE | VIRTUALDESK | ABSOLUTE
constexpr std::uint32_t keyScanCode = 0x0008;
constexpr std::uint32_t keyUp = 0x0002;
constexpr std::uint32_t keyExtended = 0x0001;

struct Received {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};
std::vector<Received> g_received;

LRESULT CALLBACK targetProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
        g_received.push_back({message, wparam, lparam});
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

const Received* find(UINT message, size_t from = 0) {
    for (size_t i = from; i < g_received.size(); ++i)
        if (g_received[i].message == message) return &g_received[i];
    return nullptr;
}

std::int32_t toAbsolute(long pixel, int virtualOrigin, int virtualSize) {
    const double value = std::floor((pixel - virtualOrigin + 0.5) * 65536.0 / virtualSize);
    return static_cast<std::int32_t>(std::clamp(value, 0.0, 65535.0));
}

WindowsInputRecord moveTo(const POINT& screen, int virtualLeft, int virtualTop, int virtualWidth, int virtualHeight) {
    WindowsInputRecord record;
    record.dx = toAbsolute(screen.x, virtualLeft, virtualWidth);
    record.dy = toAbsolute(screen.y, virtualTop, virtualHeight);
    record.flags = moveAbsoluteVirtualDesk;
    return record;
}

WindowsInputRecord mouse(std::uint32_t flags, std::int32_t data = 0) {
    WindowsInputRecord record;
    record.flags = flags;
    record.mouseData = data;
    return record;
}

WindowsInputRecord key(int usage, bool down) {
    const std::uint16_t scan = *windowsScanCode(usage);
    WindowsInputRecord record;
    record.type = WindowsInputRecord::keyboard;
    record.scan = scan & 0xFF;
    record.flags = keyScanCode | (down ? 0 : keyUp) | (scan > 0xFF ? keyExtended : 0);
    return record;
}

bool send(const std::vector<WindowsInputRecord>& records) {
    return sendWin32Input(records.data(), static_cast<unsigned>(records.size())) == records.size();
}

// Windows maps an injected scan code to its virtual key through the active layout; Wine before
// 9.0 leaves the virtual key at 0.
bool systemTranslatesScanCodes() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    using Version = const char*(CDECL*)();
    auto wineVersion = reinterpret_cast<Version>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    if (!wineVersion) return true;
    return std::atoi(wineVersion()) >= 9;
}

} // namespace

int main() {
    // The shared monitor as the injector reads it.
    auto display = createWin32DisplayApi();
    const std::uintptr_t previous = display->enterPerMonitorDpiContext();
    const auto device = display->enumDisplayDevice(0);
    WIN_CHECK(device.has_value());
    if (!device) return corvana::wintest::finish("tst_win_input");
    WIN_CHECK(device->stateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
    const auto mode = display->currentDisplayMode(device->deviceName);
    WIN_CHECK(mode.has_value());
    if (!mode) return corvana::wintest::finish("tst_win_input");
    WIN_CHECK_EQUAL(static_cast<int>(mode->width), GetSystemMetrics(SM_CXSCREEN), "monitor width");
    WIN_CHECK_EQUAL(static_cast<int>(mode->height), GetSystemMetrics(SM_CYSCREEN), "monitor height");
    const int virtualLeft = display->systemMetric(SM_XVIRTUALSCREEN);
    const int virtualTop = display->systemMetric(SM_YVIRTUALSCREEN);
    const int virtualWidth = display->systemMetric(SM_CXVIRTUALSCREEN);
    const int virtualHeight = display->systemMetric(SM_CYVIRTUALSCREEN);
    WIN_CHECK(virtualWidth >= static_cast<int>(mode->width) && virtualHeight >= static_cast<int>(mode->height));
    WIN_CHECK_EQUAL(display->enumDisplayDevice(64).has_value(), false, "a monitor that does not exist");

    WNDCLASSW windowClass{};
    windowClass.lpszClassName = L"CorvanaInputTarget";
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpfnWndProc = &targetProcedure;
    RegisterClassW(&windowClass);
    const RECT bounds{mode->positionX + 200, mode->positionY + 150, mode->positionX + 600, mode->positionY + 450};
    HWND target = CreateWindowExW(WS_EX_TOPMOST, L"CorvanaInputTarget", L"Input target", WS_POPUP | WS_VISIBLE,
                                  bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(target);
    SetFocus(target);
    WIN_CHECK(pumpUntil([&] { return GetForegroundWindow() == target && GetFocus() == target; }));

    // A left click at window pixel (120, 80): a move to it, then the button down and up.
    const POINT clickAt{bounds.left + 120, bounds.top + 80};
    const auto move = moveTo(clickAt, virtualLeft, virtualTop, virtualWidth, virtualHeight);
    WIN_CHECK(send({move, mouse(0x0002), mouse(0x0004)}));
    WIN_CHECK(pumpUntil([] { return find(WM_LBUTTONUP) != nullptr; }));
    if (const Received* down = find(WM_LBUTTONDOWN)) {
        WIN_CHECK_EQUAL(GET_X_LPARAM(down->lparam), 120, "left click x");
        WIN_CHECK_EQUAL(GET_Y_LPARAM(down->lparam), 80, "left click y");
    } else {
        WIN_CHECK(!"the window received no left button press");
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    WIN_CHECK_EQUAL(cursor.x, clickAt.x, "cursor x");
    WIN_CHECK_EQUAL(cursor.y, clickAt.y, "cursor y");

    // A right click elsewhere in the window.
    g_received.clear();
    const POINT rightAt{bounds.left + 300, bounds.top + 250};
    WIN_CHECK(send({moveTo(rightAt, virtualLeft, virtualTop, virtualWidth, virtualHeight), mouse(0x0008),
                    mouse(0x0010)}));
    WIN_CHECK(pumpUntil([] { return find(WM_RBUTTONUP) != nullptr; }));
    if (const Received* down = find(WM_RBUTTONDOWN)) {
        WIN_CHECK_EQUAL(GET_X_LPARAM(down->lparam), 300, "right click x");
        WIN_CHECK_EQUAL(GET_Y_LPARAM(down->lparam), 250, "right click y");
    }

    // A wheel turn of one notch up and a horizontal one to the right.
    g_received.clear();
    WIN_CHECK(send({mouse(0x0800, 120), mouse(0x1000, 60)}));
    WIN_CHECK(pumpUntil([] { return find(WM_MOUSEWHEEL) && find(WM_MOUSEHWHEEL); }));
    if (const Received* wheel = find(WM_MOUSEWHEEL)) WIN_CHECK_EQUAL(GET_WHEEL_DELTA_WPARAM(wheel->wparam), 120, "wheel");
    if (const Received* wheel = find(WM_MOUSEHWHEEL))
        WIN_CHECK_EQUAL(GET_WHEEL_DELTA_WPARAM(wheel->wparam), 60, "horizontal wheel");

    // Keys travel as scan codes; the host's layout makes the characters.
    struct Typed {
        const char* name;
        std::vector<int> usages; // pressed in order, released in reverse
        UINT virtualKey;         // of the last key
        bool extended;
        wchar_t character; // 0: none expected
    };
    const Typed typed[] = {
        {"a", {0x70004}, 'A', false, L'a'},
        {"shift+a", {0x700E1, 0x70004}, 'A', false, L'A'},
        {"7", {0x70024}, '7', false, L'7'},
        {"enter", {0x70028}, VK_RETURN, false, L'\r'},
        {"right arrow", {0x7004F}, VK_RIGHT, true, 0},
        {"delete", {0x7004C}, VK_DELETE, true, 0},
    };
    const bool translates = systemTranslatesScanCodes();
    if (!translates)
        std::printf("note: this Wine does not turn injected scan codes into virtual keys; only scan codes, "
                    "extended flags and order are checked\n");
    for (const Typed& t : typed) {
        g_received.clear();
        std::vector<WindowsInputRecord> records;
        for (int usage : t.usages) records.push_back(key(usage, true));
        for (auto it = t.usages.rbegin(); it != t.usages.rend(); ++it) records.push_back(key(*it, false));
        WIN_CHECK(send(records));
        const size_t expectedKeys = records.size();
        WIN_CHECK(pumpUntil([expectedKeys] {
            size_t keys = 0;
            for (const Received& r : g_received) keys += r.message == WM_KEYDOWN || r.message == WM_KEYUP;
            return keys == expectedKeys;
        }));
        // The window saw exactly these key messages, in this order.
        std::vector<std::string> seen;
        std::vector<std::string> expected;
        for (const Received& r : g_received) {
            if (r.message != WM_KEYDOWN && r.message != WM_KEYUP) continue;
            seen.push_back(std::string(r.message == WM_KEYDOWN ? "down " : "up ") +
                           std::to_string((r.lparam >> 16) & 0x1FF));
        }
        for (const WindowsInputRecord& record : records)
            expected.push_back(std::string(record.flags & keyUp ? "up " : "down ") +
                               std::to_string(record.scan | (record.flags & keyExtended ? 0x100 : 0)));
        WIN_CHECK_EQUAL(seen == expected, true, t.name);
        if (!translates) continue;

        const Received* down = nullptr;
        for (const Received& r : g_received)
            if (r.message == WM_KEYDOWN && r.wparam == t.virtualKey) down = &r;
        WIN_CHECK_EQUAL(down != nullptr, true, t.name);
        const Received* character = find(WM_CHAR);
        if (t.character) {
            WIN_CHECK_EQUAL(character != nullptr, true, t.name);
            if (character) WIN_CHECK_EQUAL(static_cast<int>(character->wparam), static_cast<int>(t.character), t.name);
        } else {
            WIN_CHECK_EQUAL(character == nullptr, true, t.name);
        }
    }
    WIN_CHECK_EQUAL(GetKeyState(VK_SHIFT) & 0x8000, 0, "shift is released");

    display->restoreDpiContext(previous);
    DestroyWindow(target);
    return corvana::wintest::finish("tst_win_input");
}
