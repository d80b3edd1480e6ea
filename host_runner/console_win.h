#pragma once

namespace corvana::runner {

// Attaches to the parent's console so output shows when started from a command prompt; under a
// debugger without one, opens a new console and points standard output and error at it. True
// when a new console was opened.
bool attachConsole();

} // namespace corvana::runner
