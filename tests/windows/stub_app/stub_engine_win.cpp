// A stand-in for the application library: it implements the engine interface with one plain
// Win32 view window that "draws" frames into a memory bitmap, and writes everything the host
// program does to it into the file named by CORVANA_STUB_REPORT, one "key=value" line each.
// CORVANA_STUB_MODE picks the behaviour:
//   close      (default) after the window is shown, probe the top-level window's message
//              handling, then close it;
//   no-engine  the engine cannot be created;
//   no-view    the engine starts but its view cannot be created;
//   stay       the window stays until it is closed.
#include "corvana_engine.h"

#include <windows.h>
#include <objbase.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Private messages start at WM_APP, clear of the system's own. This one and probeMessage go to the
// view window, while claimedMessage goes to the top-level window.
constexpr UINT drawFrameMessage = WM_APP + 1;
constexpr UINT probeMessage = WM_APP + 2;
// A top-level message the engine claims, to show the host hands it over first.
constexpr UINT claimedMessage = WM_APP + 7;
// Travels from handleTopLevelMessage through the host's window procedure back to the SendMessageW
// in probe(), so the report shows whether the host passed the engine's answer on.
constexpr intptr_t claimedResult = 42;

// Gives an empty string for a variable that is unset, empty or too long. For a value that does not
// fit, the call returns the size it needs, which is not below 1024, so a cut-off value is never
// used.
std::string environment(const char* name) {
    char buffer[1024];
    const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof(buffer));
    return length > 0 && length < sizeof(buffer) ? std::string(buffer, length) : std::string();
}

// Passing -1 makes the length include the terminating zero: "abc" gives 4, and the last resize
// brings it back to 3. Null and empty text return early.
std::string utf8(const wchar_t* text) {
    if (!text || !*text) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    result.resize(static_cast<size_t>(length) - 1);
    return result;
}

// Opens, appends and closes for every line, so lines already written are kept even if the process
// ends abruptly. Binary mode keeps the line end a single byte. Without a report path, or if the
// file cannot be opened, the line is dropped silently.
void report(const char* format, ...) {
    const std::string path = environment("CORVANA_STUB_REPORT");
    if (path.empty()) return;
    FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(file, format, arguments);
    va_end(arguments);
    std::fputc('\n', file);
    std::fclose(file);
}

} // namespace

// Lives inside its engine and points back to it, so a view pointer is valid only until the engine
// is deleted. The window stays null until createView succeeds.
struct CorvanaView {
    HWND window = nullptr;
    CorvanaEngine* engine = nullptr;
};

struct CorvanaEngine {
    CorvanaView view;
    CorvanaFrameCallback frameCallback = nullptr;
    void* frameContext = nullptr;
    // Set just before the frame callback runs, so a window shown by that callback is not reported
    // by watchShows.
    bool firstFrameDrawn = false;
    HHOOK hook = nullptr;
};

namespace {

// A hook procedure receives no context pointer, so watchShows finds the engine here.
CorvanaEngine* g_engine = nullptr;

// Looked up each time, because the host moves the view into its own window after createView and
// the root changes with that.
HWND topLevel(HWND view) { return GetAncestor(view, GA_ROOT); }

// Sees every message sent to windows of this thread: a top-level window shown before the first
// frame is a fault.
LRESULT CALLBACK watchShows(int code, WPARAM wparam, LPARAM lparam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lparam);
    // A nonzero wParam means the window is being shown rather than hidden, and the GetParent test
    // leaves out child windows such as the view.
    if (code == HC_ACTION && message->message == WM_SHOWWINDOW && message->wParam && !GetParent(message->hwnd) &&
        g_engine && !g_engine->firstFrameDrawn)
        report("show_before_frame=1");
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Reached from both drawFrameMessage and WM_PAINT. The bitmap is only filled and thrown away; the
// visible colour comes from WM_PAINT. The first call that finds a callback runs it, reports the
// state of the host's window before and after, and in close mode queues the probe.
void drawFrame(CorvanaView& view) {
    RECT area{};
    GetClientRect(view.window, &area);
    HDC screen = GetDC(view.window);
    HDC memory = CreateCompatibleDC(screen);
    // The client area can be empty, and the bitmap is then still 1 by 1.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, area.right > 0 ? area.right : 1, area.bottom > 0 ? area.bottom : 1);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    HBRUSH brush = CreateSolidBrush(RGB(0x1A, 0x73, 0xE8));
    FillRect(memory, &area, brush);
    DeleteObject(brush);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(view.window, screen);

    CorvanaEngine& engine = *view.engine;
    engine.firstFrameDrawn = true;
    CorvanaFrameCallback callback = engine.frameCallback;
    if (!callback) return;
    // Cleared before the call, because showing the window in the callback can bring a WM_PAINT
    // that enters drawFrame again; the callback would otherwise run twice. It also lets the
    // callback register a new one without losing it.
    engine.frameCallback = nullptr;
    const HWND root = topLevel(view.window);
    report("frame_root_visible=%d", IsWindowVisible(root) ? 1 : 0);
    callback(engine.frameContext);
    RECT window{};
    GetWindowRect(root, &window);
    RECT client{};
    GetClientRect(root, &client);
    RECT viewArea{};
    GetClientRect(view.window, &viewArea);
    report("shown_root_visible=%d", IsWindowVisible(root) ? 1 : 0);
    wchar_t title[64]{};
    GetWindowTextW(root, title, 64);
    report("title=%s", utf8(title).c_str());
    report("class_icon=%d", GetClassLongPtrW(root, GCLP_HICON) != 0 ? 1 : 0);
    report("class_redraws_on_resize=%d",
           (GetClassLongPtrW(root, GCL_STYLE) & (CS_HREDRAW | CS_VREDRAW)) == (CS_HREDRAW | CS_VREDRAW) ? 1 : 0);
    report("class_arrow_cursor=%d",
           reinterpret_cast<HCURSOR>(GetClassLongPtrW(root, GCLP_HCURSOR)) == LoadCursorW(nullptr, IDC_ARROW) ? 1 : 0);
    // The style is a group of bits, so the comparison asks for all of them; a plain nonzero test
    // would pass with just one.
    report("overlapped_window=%d",
           (GetWindowLongPtrW(root, GWL_STYLE) & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW ? 1 : 0);
    report("window=%ld,%ld,%ld,%ld", window.left, window.top, window.right - window.left, window.bottom - window.top);
    report("dpi=%u", GetDpiForWindow(root));
    report("view_parent_is_window=%d", GetParent(view.window) == root ? 1 : 0);
    report("view_fills_client=%d", EqualRect(&client, &viewArea) ? 1 : 0);
    report("view_has_focus=%d", GetFocus() == view.window ? 1 : 0);
    // An unset mode counts as close. The probe is posted, not sent, so it runs after this drawing
    // and its callback have returned.
    if (environment("CORVANA_STUB_MODE").empty() || environment("CORVANA_STUB_MODE") == "close")
        PostMessageW(view.window, probeMessage, 0, 0);
}

// Drives the top-level window through the messages the host must handle, then closes it.
void probe(CorvanaView& view) {
    const HWND root = topLevel(view.window);
    // Gives 42 only if the host offers the message to the engine first and returns its result;
    // default handling of a private message gives 0.
    report("claimed_result=%lld", static_cast<long long>(SendMessageW(root, claimedMessage, 0, 0)));
    // The host's reaction shows up as the fonts_reloaded line that reloadSystemFonts writes.
    SendMessageW(root, WM_FONTCHANGE, 0, 0);

    // Left, top, right and bottom, so a host that adopts this rectangle is reported as
    // 100,120,900,600.
    RECT suggested{100, 120, 100 + 900, 120 + 600};
    // Sent rather than posted, so the pointer to the local rectangle stays valid while the host
    // handles the message, and the window can be measured right after.
    SendMessageW(root, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    RECT moved{};
    GetWindowRect(root, &moved);
    RECT client{};
    GetClientRect(root, &client);
    RECT viewArea{};
    GetClientRect(view.window, &viewArea);
    report("after_dpi_change=%ld,%ld,%ld,%ld", moved.left, moved.top, moved.right - moved.left, moved.bottom - moved.top);
    report("after_dpi_change_view_fills_client=%d", EqualRect(&client, &viewArea) ? 1 : 0);
    // Posted, so that closing, which may destroy the view and engine used here, begins only after
    // this function has returned.
    PostMessageW(root, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null for messages that arrive while the window is being created, before createView stores
    // the pointer; the cases below check for that.
    auto* view = reinterpret_cast<CorvanaView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case drawFrameMessage:
        if (view) drawFrame(*view);
        return 0;
    case probeMessage:
        if (view) probe(*view);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint marks the area as painted. Without it Windows would keep sending WM_PAINT.
        HDC context = BeginPaint(window, &paint);
        HBRUSH brush = CreateSolidBrush(RGB(0x1A, 0x73, 0xE8));
        FillRect(context, &paint.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(window, &paint);
        if (view) drawFrame(*view);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

void resyncOutputStreams() { report("resync=1"); }

CorvanaEngine* createEngine(const CorvanaProject* project) {
    report("library=%s", utf8(project->applicationLibrary).c_str());
    report("assets=%s", utf8(project->assetDirectory).c_str());
    report("unicode_data=%s", utf8(project->unicodeDataFile).c_str());
    report("argument_count=%d", project->argumentCount);
    for (int i = 0; i < project->argumentCount; ++i) report("argument=%s", project->arguments[i]);
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    // The call fails if the host has not initialised COM on this thread, and that is reported as
    // 0, as is a multithreaded apartment.
    const bool singleThreaded = SUCCEEDED(CoGetApartmentType(&type, &qualifier)) &&
                                (type == APTTYPE_MAINSTA || type == APTTYPE_STA);
    report("com_single_threaded=%d", singleThreaded ? 1 : 0);

    auto* engine = new CorvanaEngine;
    engine->view.engine = engine;
    // Installed before the mode is checked, so that windows shown after a refused engine are
    // watched too. It covers the calling thread only, so the host has to create its windows on
    // that thread to be seen.
    engine->hook = SetWindowsHookExW(WH_CALLWNDPROC, &watchShows, nullptr, GetCurrentThreadId());
    g_engine = engine;
    if (environment("CORVANA_STUB_MODE") == "no-engine") {
        report("engine=refused");
        // The hook stays: a window shown after this is still seen.
        return nullptr;
    }
    report("engine=created");
    return engine;
}

void destroyEngine(CorvanaEngine* engine) {
    // The root is found before the view is destroyed. If the host's window is already gone, the
    // view went with it as its child and the line reads 0.
    const HWND root = engine->view.window ? topLevel(engine->view.window) : nullptr;
    report("engine_destroyed_window_alive=%d", root && IsWindow(root) ? 1 : 0);
    // The view window goes before the engine is deleted, because its procedure uses a pointer into
    // the engine.
    if (engine->view.window) DestroyWindow(engine->view.window);
    if (engine->hook) UnhookWindowsHookEx(engine->hook);
    if (g_engine == engine) g_engine = nullptr;
    delete engine;
}

CorvanaView* createView(CorvanaEngine* engine, int width, int height) {
    report("view_size=%dx%d", width, height);
    if (environment("CORVANA_STUB_MODE") == "no-view") return nullptr;
    WNDCLASSW windowClass{};
    windowClass.lpszClassName = L"CorvanaStubView";
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpfnWndProc = &viewProcedure;
    RegisterClassW(&windowClass);
    // Created as a message-only child; the host moves it into its window.
    HWND window = CreateWindowW(L"CorvanaStubView", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) return nullptr;
    // From here on the window procedure can reach the view. The returned pointer belongs to the
    // engine and ends with it.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&engine->view));
    engine->view.window = window;
    return &engine->view;
}

uintptr_t viewWindow(CorvanaView* view) { return reinterpret_cast<uintptr_t>(view->window); }

// Returning 0 leaves the message to the host, and the result is then not written. Returning 1
// means the result must be passed back as the message's answer.
int handleTopLevelMessage(CorvanaEngine*, uintptr_t, uint32_t message, uintptr_t, intptr_t, intptr_t* result) {
    if (message != claimedMessage) return 0;
    *result = claimedResult;
    return 1;
}

void reloadSystemFonts(CorvanaEngine*) { report("fonts_reloaded=1"); }

int registerPlugin(CorvanaEngine*, const char* name) {
    report("plugin=%s", name);
    return 1;
}

// Holds a single callback: a later call replaces one that has not run yet, and drawFrame uses it
// up.
void setNextFrameCallback(CorvanaEngine* engine, CorvanaFrameCallback callback, void* context) {
    engine->frameCallback = callback;
    engine->frameContext = context;
}

// Posted to the view directly, since a window that is still hidden gets no WM_PAINT and the first
// frame has to be drawn before the host shows it. The call returns before the drawing happens.
void forceRedraw(CorvanaView* view) { PostMessageW(view->window, drawFrameMessage, 0, 0); }

// Filled by position, so the order must match the fields of CorvanaEngineInterface, with the
// version first.
const CorvanaEngineInterface engineInterface{
    CORVANA_ENGINE_INTERFACE_VERSION, &resyncOutputStreams, &createEngine, &destroyEngine, &createView,
    &viewWindow, &handleTopLevelMessage, &reloadSystemFonts, &registerPlugin, &setNextFrameCallback, &forceRedraw,
};

} // namespace

// The C linkage keeps the exported name plain, so it can be looked up by that name. The table is
// static: the caller does not free it, and it is valid while the library is loaded.
extern "C" __declspec(dllexport) const CorvanaEngineInterface* corvana_engine_interface() { return &engineInterface; }
