// The Windows host program started for real, with a stand-in application library that reports
// what the program did: the project it was given, the plug-ins, the window's place and size at
// 100 % and 150 %, the first frame before the window shows, its message handling and the exit
// codes. Usage: tst_win_runner <corvana.exe>
#include "win_check.h"

#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Report = std::multimap<std::string, std::string>;

std::string narrow(const std::wstring& text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), length, nullptr, nullptr);
    result.resize(static_cast<size_t>(length) - 1);
    return result;
}

std::wstring temporaryFile(const wchar_t* name) {
    wchar_t directory[MAX_PATH];
    GetTempPathW(MAX_PATH, directory);
    return std::wstring(directory) + name;
}

Report readReport(const std::wstring& path) {
    Report report;
    std::ifstream file(narrow(path), std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) report.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return report;
}

std::string one(const Report& report, const std::string& key) {
    const auto found = report.find(key);
    return found == report.end() ? std::string("(none)") : found->second;
}

std::vector<std::string> all(const Report& report, const std::string& key) {
    std::vector<std::string> values;
    const auto [begin, end] = report.equal_range(key);
    for (auto it = begin; it != end; ++it) values.push_back(it->second);
    return values;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The system DPI that new processes start with.
class SystemDpi {
public:
    SystemDpi() {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &m_key, nullptr);
        DWORD size = sizeof(m_saved);
        m_hadValue = RegQueryValueExW(m_key, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&m_saved),
                                      &size) == ERROR_SUCCESS;
    }
    ~SystemDpi() {
        if (m_hadValue) RegSetValueExW(m_key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&m_saved), 4);
        else RegDeleteValueW(m_key, L"LogPixels");
        RegCloseKey(m_key);
    }
    void set(DWORD dpi) { RegSetValueExW(m_key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dpi), 4); }

private:
    HKEY m_key = nullptr;
    DWORD m_saved = 96;
    bool m_hadValue = false;
};

// Runs the program with `arguments` (already quoted) and returns its exit code; -1 if it did
// not start or had to be stopped.
int run(const std::wstring& program, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return -1;
    // A guard against a program that never ends, not a measurement.
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    else TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return static_cast<int>(code);
}

struct Case {
    const char* name;
    DWORD dpi;
    const wchar_t* mode;
    int exitCode;
    const char* window; // "left,top,width,height" once shown, or null when it must never show
};

} // namespace

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (count != 2) {
        std::fprintf(stderr, "usage: tst_win_runner <corvana.exe>\n");
        return 2;
    }
    const std::wstring program = arguments[1];
    const std::wstring reportPath = temporaryFile(L"corvana-runner-report.txt");
    SetEnvironmentVariableW(L"CORVANA_STUB_REPORT", reportPath.c_str());
    SystemDpi systemDpi;

    // Arguments with spaces, an empty one and characters beyond ASCII arrive as UTF-8, in order.
    const std::wstring passed = L"--alpha \"two words\" \"\" Gr\u00FC\u00DFe \U0001F600";
    const std::vector<std::string> expectedArguments = {"--alpha", "two words", "", "Gr\xC3\xBC\xC3\x9F" "e",
                                                        "\xF0\x9F\x98\x80"};
    const std::vector<std::string> plugins = {"file_selector", "secure_storage",  "webrtc",
                                              "screen_retriever", "tray_manager", "window_manager"};

    const Case cases[] = {
        {"at 100 %", 96, L"close", 0, "10,10,1280,720"},
        {"at 150 %", 144, L"close", 0, "15,15,1920,1080"},
        {"the engine does not start", 96, L"no-engine", 1, nullptr},
        {"the view is not created", 144, L"no-view", 1, nullptr},
    };
    for (const Case& c : cases) {
        DeleteFileW(reportPath.c_str());
        systemDpi.set(c.dpi);
        SetEnvironmentVariableW(L"CORVANA_STUB_MODE", c.mode);
        const int exitCode = run(program, passed);
        const Report report = readReport(reportPath);
        const std::string name = c.name;
        WIN_CHECK_EQUAL(exitCode, c.exitCode, name);

        // The project: the library, assets and Unicode data in "data" beside the program.
        WIN_CHECK(endsWith(one(report, "library"), "\\data\\app.so"));
        WIN_CHECK(endsWith(one(report, "assets"), "\\data\\assets"));
        WIN_CHECK(endsWith(one(report, "unicode_data"), "\\data\\icudtl.dat"));
        WIN_CHECK_EQUAL(all(report, "argument") == expectedArguments, true, name + ", arguments");
        WIN_CHECK_EQUAL(one(report, "argument_count"), std::string("5"), name);
        WIN_CHECK_EQUAL(one(report, "com_single_threaded"), std::string("1"), name);
        WIN_CHECK_EQUAL(report.count("show_before_frame"), size_t{0}, name + ", shown before the first frame");

        if (!c.window) {
            WIN_CHECK_EQUAL(report.count("plugin"), size_t{0}, name + ", plug-ins");
            WIN_CHECK_EQUAL(report.count("frame_root_visible"), size_t{0}, name + ", frames");
            WIN_CHECK_EQUAL(report.count("shown_root_visible"), size_t{0}, name + ", shown");
            continue;
        }
        WIN_CHECK_EQUAL(all(report, "plugin") == plugins, true, name + ", plug-ins in order");
        WIN_CHECK_EQUAL(one(report, "frame_root_visible"), std::string("0"), name + ", hidden at the first frame");
        WIN_CHECK_EQUAL(one(report, "shown_root_visible"), std::string("1"), name + ", shown after it");
        WIN_CHECK_EQUAL(one(report, "title"), std::string("Corvana"), name);
        WIN_CHECK_EQUAL(one(report, "overlapped_window"), std::string("1"), name);
        WIN_CHECK_EQUAL(one(report, "class_redraws_on_resize"), std::string("1"), name);
        WIN_CHECK_EQUAL(one(report, "class_arrow_cursor"), std::string("1"), name);
#ifdef CORVANA_EXPECT_ICON
        // The program's icon resource 101 is the window class's icon.
        WIN_CHECK_EQUAL(one(report, "class_icon"), std::string("1"), name);
#endif
        WIN_CHECK_EQUAL(one(report, "window"), std::string(c.window), name + ", physical place and size");
        WIN_CHECK_EQUAL(one(report, "dpi"), std::to_string(c.dpi), name);
        WIN_CHECK_EQUAL(one(report, "view_parent_is_window"), std::string("1"), name);
        WIN_CHECK_EQUAL(one(report, "view_fills_client"), std::string("1"), name);
        WIN_CHECK_EQUAL(one(report, "view_has_focus"), std::string("1"), name);
        // The engine sees top-level messages first; font changes reload its fonts; a DPI change
        // moves the window to the suggested rectangle and the view follows.
        WIN_CHECK_EQUAL(one(report, "claimed_result"), std::string("42"), name);
        WIN_CHECK_EQUAL(one(report, "fonts_reloaded"), std::string("1"), name);
        WIN_CHECK_EQUAL(one(report, "after_dpi_change"), std::string("100,120,900,600"), name);
        WIN_CHECK_EQUAL(one(report, "after_dpi_change_view_fills_client"), std::string("1"), name);
        // Closing the window ends the program with 0, the engine going before the window.
        WIN_CHECK_EQUAL(one(report, "engine_destroyed_window_alive"), std::string("1"), name);
    }

    // Without its application library the program ends with 1 and shows nothing.
    DeleteFileW(reportPath.c_str());
    const std::wstring lonely = temporaryFile(L"corvana-without-data");
    CreateDirectoryW(lonely.c_str(), nullptr);
    const std::wstring copy = lonely + L"\\corvana.exe";
    CopyFileW(program.c_str(), copy.c_str(), FALSE);
    SetEnvironmentVariableW(L"CORVANA_STUB_MODE", L"close");
    WIN_CHECK_EQUAL(run(copy, L""), 1, "without the application library");
    WIN_CHECK_EQUAL(readReport(reportPath).size(), size_t{0}, "without the application library");
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(lonely.c_str());
    DeleteFileW(reportPath.c_str());

    LocalFree(arguments);
    return corvana::wintest::finish("tst_win_runner");
}
