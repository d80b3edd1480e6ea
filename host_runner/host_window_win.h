#pragma once

#include "project_description_win.h"
#include "view_controller_win.h"
#include "win32_window_win.h"

#include <memory>

namespace corvana::runner {

// The top-level window that hosts the engine's view. It stays hidden until the engine has
// drawn its first frame.
class HostWindow final : public Win32Window {
public:
    // The native plug-ins, registered in this order.
    static constexpr const char* pluginNames[] = {"file_selector", "secure_storage", "webrtc",
                                                  "screen_retriever", "tray_manager", "window_manager"};

    HostWindow(const CorvanaEngineInterface* engine, ProjectDescription project,
               WindowAttributeSetter setAttribute = nullptr)
        : Win32Window(setAttribute), m_engine(engine), m_project(std::move(project)) {}
    ~HostWindow() override;

protected:
    bool attachContent() override;
    void releaseContent() override;
    LRESULT handleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    const CorvanaEngineInterface* m_engine;
    ProjectDescription m_project;
    // Declared last so it is destroyed first.
    std::unique_ptr<ViewController> m_controller;
};

} // namespace corvana::runner
