/*
 * Spawns the program as a child process and keeps its ID until the destructor has killed and
 * collected it.
 */
#include "tests/plugin/IdleProcess.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include "core/Files.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {

IdleProcess::IdleProcess(const std::string& path, const std::string& argument) {
    if (!IsFile(path)) WriteTestFile(path, ReadTestFile(ProgramDirectory() + "/idle-program"));
    chmod(path.c_str(), S_IRWXU);
    const char* arguments[] = {path.c_str(), argument.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, path.c_str(), nullptr, nullptr, const_cast<char**>(arguments), environ) != 0) {
        // A throw here means that no destructor runs, so kill never gets an ID of 0, which would
        // signal the whole process group.
        throw std::runtime_error("Can't start " + path);
    }
    pid_ = child;
}

// The child keeps its ID until it is collected here.
IdleProcess::~IdleProcess() {
    kill(static_cast<pid_t>(pid_), SIGKILL);
    waitpid(static_cast<pid_t>(pid_), nullptr, 0);
}

bool IdleProcess::IsRunning() const {
    siginfo_t exit = {};
    // WNOWAIT leaves an ended child uncollected for the destructor; si_pid stays 0 while it runs.
    waitid(P_PID, static_cast<id_t>(pid_), &exit, WEXITED | WNOHANG | WNOWAIT);
    return exit.si_pid == 0;
}

}  // namespace Tarn::Testing
