// The Windows injector end to end: the records the injector made (on the build machine, from the
// geometry this program reports) are sent through the real SendInput, and a window at the agreed
// place must receive exactly the expected clicks, wheel turns and keys.
//   tst_win_injector_replay --geometry      prints the monitor, virtual desktop and window place
//   tst_win_injector_replay --replay FILE   replays FILE (written by corvana-windows-input-script)
#include "services/input/win32_input_api.h"
#include "win_check.h"
#include "win_helpers.h"

#include <windows.h>
#include <windowsx.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace corvana;
using corvana::wintest::pumpUntil;

namespace {

constexpr int windowOffsetX = 200;
constexpr int windowOffsetY = 150;

std::vector<std::string> g_received;

void note(const char* format, long first, long second = 0) {
    char text[64];
    std::snprintf(text, sizeof(text), format, first, second);
    g_received.emplace_back(text);
}

LRESULT CALLBACK targetProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    const long x = GET_X_LPARAM(lparam);
    const long y = GET_Y_LPARAM(lparam);
    const long scan = static_cast<long>((lparam >> 16) & 0x1FF);
    switch (message) {
    case WM_LBUTTONDOWN: note("left-down %ld %ld", x, y); return 0;
    case WM_LBUTTONUP: note("left-up %ld %ld", x, y); return 0;
    case WM_RBUTTONDOWN: note("right-down %ld %ld", x, y); return 0;
    case WM_RBUTTONUP: note("right-up %ld %ld", x, y); return 0;
    case WM_MBUTTONDOWN: note("middle-down %ld %ld", x, y); return 0;
    case WM_MBUTTONUP: note("middle-up %ld %ld", x, y); return 0;
    case WM_MOUSEWHEEL: note("wheel %ld", GET_WHEEL_DELTA_WPARAM(wparam)); return 0;
    case WM_MOUSEHWHEEL: note("hwheel %ld", GET_WHEEL_DELTA_WPARAM(wparam)); return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: note("key-down %ld", scan); return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP: note("key-up %ld", scan); return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

struct Geometry {
    WindowsDisplayApi::DisplayMode mode;
    int virtualDesktop[4];
};

bool readGeometry(Geometry& geometry) {
    auto display = createWin32DisplayApi();
    const std::uintptr_t previous = display->enterPerMonitorDpiContext();
    const auto device = display->enumDisplayDevice(0);
    const auto mode = device ? display->currentDisplayMode(device->deviceName) : std::nullopt;
    for (int i = 0; i < 4; ++i) geometry.virtualDesktop[i] = display->systemMetric(SM_XVIRTUALSCREEN + i);
    display->restoreDpiContext(previous);
    if (!mode) return false;
    geometry.mode = *mode;
    return true;
}

struct Step {
    std::string name;
    std::vector<WindowsInputRecord> records;
    std::vector<std::string> expected;
};

std::vector<Step> readSteps(const char* path) {
    std::vector<Step> steps;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "step") {
            steps.push_back({line.substr(5), {}, {}});
        } else if (kind == "record" && !steps.empty()) {
            WindowsInputRecord record;
            unsigned vk = 0;
            unsigned scan = 0;
            words >> record.type >> record.dx >> record.dy >> record.mouseData >> record.flags >> vk >> scan;
            record.vk = static_cast<std::uint16_t>(vk);
            record.scan = static_cast<std::uint16_t>(scan);
            steps.back().records.push_back(record);
        } else if (kind == "expect" && !steps.empty()) {
            steps.back().expected.push_back(line.substr(7));
        }
    }
    return steps;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += items[i];
    }
    text += "]";
    return text;
}

} // namespace

int main(int argc, char** argv) {
    Geometry geometry{};
    if (!readGeometry(geometry)) {
        std::fprintf(stderr, "no monitor 0\n");
        return 1;
    }
    const int windowLeft = geometry.mode.positionX + windowOffsetX;
    const int windowTop = geometry.mode.positionY + windowOffsetY;
    if (argc == 2 && std::strcmp(argv[1], "--geometry") == 0) {
        std::printf("%d %d %u %u %d %d %d %d %d %d\n", geometry.mode.positionX, geometry.mode.positionY,
                    geometry.mode.width, geometry.mode.height, geometry.virtualDesktop[0], geometry.virtualDesktop[1],
                    geometry.virtualDesktop[2], geometry.virtualDesktop[3], windowLeft, windowTop);
        return 0;
    }
    if (argc != 3 || std::strcmp(argv[1], "--replay") != 0) {
        std::fprintf(stderr, "usage: tst_win_injector_replay --geometry | --replay FILE\n");
        return 2;
    }
    const std::vector<Step> steps = readSteps(argv[2]);
    WIN_CHECK(!steps.empty());

    WNDCLASSW windowClass{};
    windowClass.lpszClassName = L"CorvanaInjectorTarget";
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpfnWndProc = &targetProcedure;
    RegisterClassW(&windowClass);
    HWND target = CreateWindowExW(WS_EX_TOPMOST, L"CorvanaInjectorTarget", L"Injector target", WS_POPUP | WS_VISIBLE,
                                  windowLeft, windowTop, 400, 300, nullptr, nullptr, GetModuleHandleW(nullptr),
                                  nullptr);
    SetForegroundWindow(target);
    SetFocus(target);

    for (const Step& step : steps) {
        g_received.clear();
        const unsigned inserted =
            sendWin32Input(step.records.data(), static_cast<unsigned>(step.records.size()));
        WIN_CHECK_EQUAL(inserted, static_cast<unsigned>(step.records.size()), step.name);
        pumpUntil([&] { return g_received.size() >= step.expected.size(); });
        WIN_CHECK_EQUAL(joined(g_received), joined(step.expected), step.name);
    }
    DestroyWindow(target);
    return corvana::wintest::finish("tst_win_injector_replay");
}
