#include "tools/console/CommandLine.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace Tarn {

std::optional<int> ParseCommandLine(CLI::App& command, std::vector<std::string> arguments) {
    std::ranges::reverse(arguments);  // the parser takes them from the back
    try {
        command.parse(arguments);
        return std::nullopt;
    } catch (const CLI::CallForHelp&) {
        std::cout << command.help();
        return EXIT_SUCCESS;
    } catch (const CLI::ParseError& error) {
        // A misspelt option also leaves a required one missing, which is the less helpful thing to hear.
        const std::vector<std::string> unknown = command.remaining();
        std::cerr << command.get_name() << ": "
                  << (unknown.empty() ? error.what() : "Unknown argument " + unknown.front())
                  << "\nRun with --help for more information.\n";
        return EXIT_FAILURE;
    }
}

}  // namespace Tarn
