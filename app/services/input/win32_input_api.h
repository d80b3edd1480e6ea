#pragma once

#include "services/input/windows_display_api.h"
#include "services/input/windows_input_record.h"

#include <memory>

namespace corvana {

// The real Win32 calls behind the Windows injector (defined in win32_input_api_win.cpp, built on
// Windows only; the file is kept free of Qt so a plain MinGW compile can check it).
std::shared_ptr<WindowsDisplayApi> createWin32DisplayApi();
unsigned sendWin32Input(const WindowsInputRecord* records, unsigned count);

} // namespace corvana
