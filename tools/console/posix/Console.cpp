#include "tools/console/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

namespace Tarn {

std::vector<std::string> GetArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

std::optional<size_t> GetTerminalColumns() {
    constexpr size_t kUsualColumns = 80;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return std::nullopt;
    return size.ws_col > 0 ? size.ws_col : kUsualColumns;
}

std::vector<int> GetStopSignals() { return {SIGINT, SIGTERM, SIGHUP}; }

}  // namespace Tarn
