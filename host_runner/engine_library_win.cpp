#include "engine_library_win.h"

#include <windows.h>

#include <cstdio>

namespace corvana::runner {

const CorvanaEngineInterface* EngineLibrary::engine() {
    if (m_tried) return m_engine;
    m_tried = true;
    HMODULE module = LoadLibraryExW(m_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        std::fwprintf(stderr, L"corvana: cannot load %ls (Windows error %lu)\n", m_path.c_str(), GetLastError());
        return nullptr;
    }
    auto entry = reinterpret_cast<CorvanaEngineInterfaceFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, CORVANA_ENGINE_ENTRY_POINT)));
    if (!entry) {
        std::fwprintf(stderr, L"corvana: %ls has no engine entry point\n", m_path.c_str());
        return nullptr;
    }
    const CorvanaEngineInterface* engine = entry();
    if (!engine || engine->version != CORVANA_ENGINE_INTERFACE_VERSION) {
        std::fwprintf(stderr, L"corvana: %ls has an engine interface of another version\n", m_path.c_str());
        return nullptr;
    }
    m_engine = engine;
    return m_engine;
}

} // namespace corvana::runner
