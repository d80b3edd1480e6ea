#pragma once

#include <string>
#include <vector>

namespace corvana::runner {

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string toUtf8(const std::wstring& text);

// The process's command-line arguments after the program name, in order, as UTF-8.
std::vector<std::string> commandLineArguments();

} // namespace corvana::runner
