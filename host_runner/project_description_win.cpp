#include "project_description_win.h"

#include "command_line_win.h"

#include <windows.h>

namespace corvana::runner {

std::wstring executableDirectory() {
    // Paths can exceed MAX_PATH; grow the buffer until the name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return L".";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? L"." : path.substr(0, separator);
}

ProjectDescription::ProjectDescription(const std::wstring& dataDirectory, std::vector<std::string> arguments)
    : m_applicationLibrary(dataDirectory + L"\\" + applicationLibraryName),
      m_assetDirectory(dataDirectory + L"\\" + assetDirectoryName),
      m_unicodeDataFile(dataDirectory + L"\\" + unicodeDataFileName), m_arguments(std::move(arguments)) {}

ProjectDescription ProjectDescription::forThisProcess() {
    return ProjectDescription(executableDirectory() + L"\\data", commandLineArguments());
}

const CorvanaProject& ProjectDescription::engineProject() {
    m_argumentPointers.clear();
    for (const std::string& argument : m_arguments) m_argumentPointers.push_back(argument.c_str());
    m_project.applicationLibrary = m_applicationLibrary.c_str();
    m_project.assetDirectory = m_assetDirectory.c_str();
    m_project.unicodeDataFile = m_unicodeDataFile.c_str();
    m_project.argumentCount = static_cast<int>(m_argumentPointers.size());
    m_project.arguments = m_argumentPointers.empty() ? nullptr : m_argumentPointers.data();
    return m_project;
}

} // namespace corvana::runner
