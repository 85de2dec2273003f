// What the commands need of the console that they run in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Tarn {

// What main was given after the program's name, in UTF-8.
std::vector<std::string> GetArguments(int argc, char** argv);

// The width of the terminal on standard output; nothing when that is a file or a pipe.
std::optional<size_t> GetTerminalColumns();

// The signals that ask a command to stop in order: Ctrl-C, termination and, where the system has it, the hang-up of
// the terminal that it runs in.
std::vector<int> GetStopSignals();

}  // namespace Tarn
