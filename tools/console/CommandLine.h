#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace Tarn {

// Fills in the options that the command has declared. Returns the exit status when that is all there is to do: 0 after
// printing the help, 1 after saying what is wrong.
std::optional<int> ParseCommandLine(CLI::App& command, std::vector<std::string> arguments);

}  // namespace Tarn
