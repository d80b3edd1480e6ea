// The Windows host program: owns the process, the top-level window and the message loop, and
// runs the application library from the "data" folder beside the executable.
#include "console_win.h"
#include "engine_library_win.h"
#include "host_window_win.h"
#include "project_description_win.h"

#include <windows.h>
#include <objbase.h>

using namespace corvana::runner;

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    const bool newConsole = attachConsole();
    EngineLibrary library(ProjectDescription::forThisProcess().applicationLibrary());
    if (newConsole) {
        // The library has its own C runtime streams; they must follow the new console too.
        if (const CorvanaEngineInterface* engine = library.engine()) engine->resyncOutputStreams();
    }

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ProjectDescription project = ProjectDescription::forThisProcess();

    int exitCode = 0;
    {
        HostWindow window(library.engine(), std::move(project));
        if (!window.createWindow(L"Corvana", LogicalPoint{10, 10}, LogicalSize{1280, 720})) {
            exitCode = 1;
        } else {
            window.setQuitOnClose(true);
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }

    CoUninitialize();
    return exitCode;
}
