#pragma once

#include "corvana_engine.h"
#include "project_description_win.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvana::runner {

// The engine and its one view: created together, destroyed together.
class ViewController {
public:
    // Null when the engine or its view cannot be created.
    static std::unique_ptr<ViewController> create(const CorvanaEngineInterface& api, ProjectDescription& project,
                                                  int width, int height);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    HWND viewWindow() const;
    std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void reloadSystemFonts();
    bool registerPlugin(const char* name);
    // `callback` runs once, after the engine's next frame.
    void onNextFrame(std::function<void()> callback);
    void forceRedraw();

private:
    ViewController(const CorvanaEngineInterface& api, CorvanaEngine* engine, CorvanaView* view)
        : m_api(api), m_engine(engine), m_view(view) {}
    static void frameDrawn(void* context);

    const CorvanaEngineInterface& m_api;
    CorvanaEngine* m_engine;
    CorvanaView* m_view;
    std::function<void()> m_nextFrame;
};

} // namespace corvana::runner
