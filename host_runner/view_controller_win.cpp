#include "view_controller_win.h"

namespace corvana::runner {

std::unique_ptr<ViewController> ViewController::create(const CorvanaEngineInterface& api,
                                                       ProjectDescription& project, int width, int height) {
    CorvanaEngine* engine = api.createEngine(&project.engineProject());
    if (!engine) return nullptr;
    CorvanaView* view = api.createView(engine, width, height);
    if (!view || !api.viewWindow(view)) {
        api.destroyEngine(engine);
        return nullptr;
    }
    return std::unique_ptr<ViewController>(new ViewController(api, engine, view));
}

ViewController::~ViewController() { m_api.destroyEngine(m_engine); }

HWND ViewController::viewWindow() const { return reinterpret_cast<HWND>(m_api.viewWindow(m_view)); }

std::optional<LRESULT> ViewController::handleTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                                             LPARAM lparam) {
    intptr_t result = 0;
    if (!m_api.handleTopLevelMessage(m_engine, reinterpret_cast<uintptr_t>(window), message, wparam, lparam,
                                     &result))
        return std::nullopt;
    return static_cast<LRESULT>(result);
}

void ViewController::reloadSystemFonts() { m_api.reloadSystemFonts(m_engine); }

bool ViewController::registerPlugin(const char* name) { return m_api.registerPlugin(m_engine, name) != 0; }

void ViewController::onNextFrame(std::function<void()> callback) {
    m_nextFrame = std::move(callback);
    m_api.setNextFrameCallback(m_engine, &ViewController::frameDrawn, this);
}

void ViewController::frameDrawn(void* context) {
    auto* self = static_cast<ViewController*>(context);
    // Taken out first: the callback may ask for another frame.
    auto callback = std::move(self->m_nextFrame);
    self->m_nextFrame = nullptr;
    if (callback) callback();
}

void ViewController::forceRedraw() { m_api.forceRedraw(m_view); }

} // namespace corvana::runner
