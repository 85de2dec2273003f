#include "tools/console/Console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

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

bool OpenMissingStandardStreams(const char* programName) {
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number, as the streams below it are open by now. Inherited, as a standard stream is.
        const int opened = open("/dev/null", O_RDWR);
        if (opened == stream) continue;
        if (opened >= 0) close(opened);
        // A closed standard error takes nothing in: nothing has been opened in its place.
        std::fprintf(stderr, "%s: Couldn't open /dev/null in place of a closed standard stream\n", programName);
        return false;
    }
    return true;
}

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
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before = {};
        const bool ignored = sigaction(signal, nullptr, &before) == 0 && (before.sa_flags & SA_SIGINFO) == 0 &&
                             before.sa_handler == SIG_IGN;
        if (!ignored) sigaction(signal, &action, nullptr);
    }
    // A write to a pipe whose reader has gone then fails with EPIPE rather than ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace Tarn
