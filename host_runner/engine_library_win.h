#pragma once

#include "corvana_engine.h"

#include <string>

namespace corvana::runner {

// The application library, loaded once and kept for the life of the process (its UI toolkit
// does not support being unloaded). The library's own dependencies are searched for in its
// folder first.
class EngineLibrary {
public:
    explicit EngineLibrary(std::wstring path) : m_path(std::move(path)) {}

    // The library's engine interface; null (with the reason on standard error) when the library
    // is missing, exports no entry point or speaks another version.
    const CorvanaEngineInterface* engine();

private:
    std::wstring m_path;
    bool m_tried = false;
    const CorvanaEngineInterface* m_engine = nullptr;
};

} // namespace corvana::runner
