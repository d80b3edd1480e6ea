#pragma once

#include "corvana_engine.h"

#include <string>
#include <vector>

namespace corvana::runner {

// What the engine is started with: the application library, the engine's assets and Unicode
// data, all in the "data" folder beside the executable, and the program's arguments.
class ProjectDescription {
public:
    static constexpr const wchar_t* applicationLibraryName = L"app.so";
    static constexpr const wchar_t* assetDirectoryName = L"assets";
    static constexpr const wchar_t* unicodeDataFileName = L"icudtl.dat";

    ProjectDescription(const std::wstring& dataDirectory, std::vector<std::string> arguments);

    // The folder "data" beside the running executable, and its command line.
    static ProjectDescription forThisProcess();

    const std::wstring& applicationLibrary() const { return m_applicationLibrary; }
    const std::wstring& assetDirectory() const { return m_assetDirectory; }
    const std::wstring& unicodeDataFile() const { return m_unicodeDataFile; }
    const std::vector<std::string>& arguments() const { return m_arguments; }

    // A view for the engine, valid while this object lives and is not moved.
    const CorvanaProject& engineProject();

private:
    std::wstring m_applicationLibrary;
    std::wstring m_assetDirectory;
    std::wstring m_unicodeDataFile;
    std::vector<std::string> m_arguments;
    std::vector<const char*> m_argumentPointers;
    CorvanaProject m_project{};
};

// The folder that holds the running executable, without a trailing separator.
std::wstring executableDirectory();

} // namespace corvana::runner
