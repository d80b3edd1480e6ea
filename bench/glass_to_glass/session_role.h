#pragma once

#include <QStringList>

#include <optional>

// One side of a measured session in a process of its own, so the two sides can sit in different
// network namespaces: `--role host --display :N` captures and sends the display at the high
// preset, `--role viewer` receives and reads the frame counter. The sides exchange their
// signaling as JSON lines, {"signal": …} on stdout to be written to the other side's stdin;
// the viewer also prints {"frame": value or -1, "at": steady-clock ns} for each decoded frame.
// The process ends when its stdin closes.
//
// Returns the process's exit code when `arguments` ask for a role, else none.
std::optional<int> runSessionRole(int argc, char** argv);
