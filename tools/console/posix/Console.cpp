#include "tools/console/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "tools/console/StopRequests.h"

namespace Tarn {
namespace {

void OnStopSignal(int signal) {
    const int error = errno;
    if (NoteStopRequest(signal == SIGINT)) {
        // Blocked while this handler runs, it comes once the handler returns, and ends the process as Ctrl-C does.
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
    errno = error;
}

}  // namespace

std::vector<std::string> GetArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

std::optional<size_t> GetTerminalColumns() {
    constexpr size_t kUsualColumns = 80;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return std::nullopt;
    return size.ws_col > 0 ? size.ws_col : kUsualColumns;
}

void CatchStopRequests() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    // Each blocks the others while its handler runs, so that the requests are noted one after another.
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    // A write to a pipe whose reader has gone then fails with EPIPE rather than ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace Tarn
