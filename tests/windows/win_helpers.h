#pragma once

// Shared steps of the Windows test programs: running this program again as a child, and
// pumping window messages until a condition holds.
#include <windows.h>

#include <functional>
#include <string>

namespace corvana::wintest {

// Runs this program again with `argument` and returns what it printed on standard output, or
// "(not started)" when it could not be started.
inline std::string runSelf(const std::wstring& argument) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" " + argument;
    std::string output = "(not started)";
    if (CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        // Our copy of the write end closed, so the read ends when the child exits.
        CloseHandle(writeEnd);
        writeEnd = nullptr;
        output.clear();
        char buffer[256];
        DWORD read = 0;
        while (ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) && read > 0) output.append(buffer, read);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    if (writeEnd) CloseHandle(writeEnd);
    CloseHandle(readEnd);
    return output;
}

// Pumps messages until `done` holds; a generous guard turns a lost event into a failure rather
// than a hang.
inline bool pumpUntil(const std::function<bool()>& done) {
    const ULONGLONG giveUp = GetTickCount64() + 20000;
    while (!done()) {
        if (GetTickCount64() > giveUp) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

} // namespace corvana::wintest
