/*
 * Keeps a broken pipe from ending the test process, and starts a bash script in a session of its
 * own.
 */
#include "tests/support/ServerPlatform.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace Tarn::Testing {

void BlockBrokenPipeSignal() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

std::string ToUnixPath(const std::string& path) { return path; }

void StartDetachedScript(const std::string& path) {
    const char* arguments[] = {"setsid", "--fork", "bash", path.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, arguments[0], nullptr, nullptr, const_cast<char**>(arguments), environ) != 0) {
        throw std::runtime_error("Can't start " + path);
    }
    // setsid forks and exits at once, so this reaps only setsid and doesn't wait for the script.
    waitpid(child, nullptr, 0);
}

}  // namespace Tarn::Testing
