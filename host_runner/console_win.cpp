#include "console_win.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace corvana::runner {

bool attachConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent()) return false;
    if (!AllocConsole()) return false;
    // The descriptors 1 and 2 as well, for code that writes to them directly.
    FILE* stream = nullptr;
    if (freopen_s(&stream, "CONOUT$", "w", stdout) == 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&stream, "CONOUT$", "w", stderr) == 0) _dup2(_fileno(stderr), 2);
    std::ios::sync_with_stdio();
    return true;
}

} // namespace corvana::runner
