/*
 * Runs programs and shell lines for the tests and makes the odd files they need, by Linux system
 * calls. A Process forks and execs in its constructor and keeps the child's pid in handle_ until
 * Kill or Wait takes it out and reaps the child. An ImmutableMark writes a note to a shared
 * temporary folder before it sets its flag; as the next test program starts, a static initializer
 * reads the notes of processes that are gone and takes their flags off.
 */
#include "tests/e2e/Shell.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Tarn::Testing {

int PairsOfRunsAtOnce() { return 20; }

std::string ShortNameOf(const std::string&) { return ""; }

std::string SystemReadingOf(const std::string& path) { return path; }

void MakeDirectoryLink(const std::string& target, const std::string& link) {
    std::filesystem::create_directory_symlink(target, link);
}

void RemoveDirectoryLink(const std::string& link) { std::filesystem::remove(link); }

// Tried for real with a command that does nothing, since root in a container may still be refused
// it.
bool CanMakeMountNamespace() { return RunInShell("unshare --mount --propagation private true 2>/dev/null") == 0; }

void MakeSocketFile(const std::string& path) {
    sockaddr_un address = {.sun_family = AF_UNIX};
    // The address starts zeroed, so a path shorter than sun_path keeps its ending null: with
    // Linux's 108 bytes, 107 is the longest path.
    if (path.size() >= sizeof address.sun_path) throw std::length_error("Too long for a socket: " + path);
    path.copy(address.sun_path, path.size());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const int bound = socket < 0 ? -1 : bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Kept now, as close may overwrite errno before the exception is built.
    const int error = errno;
    if (socket >= 0) close(socket);
    if (bound != 0) throw std::system_error(error, std::generic_category(), path);
}

namespace {

// Sets or clears the flag of the file or folder itself, never of what a link there leads to.
bool SetImmutable(const std::string& path, bool immutable) {
    // O_NONBLOCK keeps the open from waiting for a writer at a FIFO, and O_NOFOLLOW makes it fail
    // at a link.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return false;
    int flags = 0;
    bool done = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // The call below replaces the whole set of flags, so the one bit is changed within those
        // just read.
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(descriptor);
    return done;
}

// A note is named PID-NUMBER after the test process, and holds the path.
std::filesystem::path ImmutableNotes() { return std::filesystem::temp_directory_path() / "qel-immutable-flags"; }

// Signal 0 is not delivered, only checked. A process of another user fails with EPERM instead,
// which means that it still runs.
bool IsGone(pid_t process) { return kill(process, 0) != 0 && errno == ESRCH; }

// Takes off the flags that tests which are gone left on.
void ClearLeftFlags() {
    std::error_code error;
    // With the error argument, a folder that isn't there gives an empty loop and no exception.
    for (const auto& entry : std::filesystem::directory_iterator(ImmutableNotes(), error)) {
        const std::string name = entry.path().filename().string();
        // atoi stops at the dash, so "4711-2" gives 4711. A name that starts with no number gives
        // 0, which is skipped below, as kill would take 0 for the caller's own process group.
        const pid_t process = static_cast<pid_t>(std::atoi(name.c_str()));
        if (process <= 0 || !IsGone(process)) continue;
        std::ifstream note(entry.path());
        const std::string path((std::istreambuf_iterator<char>(note)), std::istreambuf_iterator<char>());
        if (!path.empty()) SetImmutable(path, false);
        std::filesystem::remove(entry.path(), error);
    }
}

// Before any test of the program runs.
[[maybe_unused]] const bool clearedLeftFlags = (ClearLeftFlags(), true);

}  // namespace

ImmutableMark::ImmutableMark(std::string path) : path_(std::move(path)) {
    static std::atomic<int> count = 0;
    std::error_code error;
    std::filesystem::create_directories(ImmutableNotes(), error);
    note_ = (ImmutableNotes() / (std::to_string(getpid()) + "-" + std::to_string(++count))).string();
    // Written whole before the flag goes on, so that a kill at any moment leaves a note that names the path.
    const std::string draft = note_ + ".new";
    if (!(std::ofstream(draft) << path_) || std::rename(draft.c_str(), note_.c_str()) != 0) return;
    set_ = SetImmutable(path_, true);
    if (!set_) std::filesystem::remove(note_, error);
}

ImmutableMark::~ImmutableMark() {
    if (!set_) return;
    // The flag goes before the note: a kill between the two leaves a note whose flag is already
    // off, and clearing it again does no harm.
    SetImmutable(path_, false);
    std::error_code error;
    std::filesystem::remove(note_, error);
}

int RunInShell(const std::string& line) {
    const int status = std::system(line.c_str());
    // A shell ended by a signal, or one that could not be started, gives -1, which no exit status
    // equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunWithStandardHandlesNotPassedOn(const std::string&, const std::vector<std::string>&, uint32_t) {
    throw std::logic_error("No standard handles here");
}

Process::Process(const std::string& program, const std::vector<std::string>& arguments,
                 const Environment& environment) {
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Set after the fork, so only the child's copy of the environment changes.
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, STDOUT_FILENO);
        dup2(nowhere, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails. _exit leaves out the exit handlers and the buffered output
        // that the child copied from the test; 127 is also what a shell gives for a command it
        // can't find.
        _exit(127);
    }
    handle_ = pid;
}

Process::Process(const std::string& program, const std::vector<std::string>& arguments, const std::string& outputs,
                 Outputs kind, const std::vector<int>& ignored) {
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2] = {-1, -1};
    if (kind != Outputs::Files && pipe(pipeEnds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    // With no reader left before the fork, the program's first write to the pipe already raises
    // SIGPIPE, or fails with EPIPE where that is ignored.
    if (pipeEnds[0] >= 0) close(pipeEnds[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const int out =
            kind == Outputs::Files ? open((outputs + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : pipeEnds[1];
        const int errors = kind == Outputs::BothClosed
                               ? pipeEnds[1]
                               : open((outputs + ".errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        // The test's own may be ignored or blocked, and a program inherits both.
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // After the reset of SIGPIPE, so that a list which names it wins. Ignored signals stay
        // ignored through execv, while handlers would not.
        for (const int ignoredSignal : ignored) signal(ignoredSignal, SIG_IGN);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    setpgid(pid, pid);  // as well, so that the group is there before a signal is sent to it
    if (pipeEnds[1] >= 0) close(pipeEnds[1]);
    handle_ = pid;
}

Process::~Process() { Kill(); }

void Process::Signal(int signal, bool toGroup) const {
    const auto pid = static_cast<pid_t>(handle_);
    if (pid <= 0) return;
    kill(pid, signal);
    // A negative pid names the process group, so the program itself gets the signal a second time.
    if (toGroup) kill(-pid, signal);
}

void Process::Kill() {
    if (handle_ <= 0) return;
    // Zeroed first, so that the destructor after a Kill does nothing and can't hit a process that
    // has since been given the same pid.
    const auto pid = static_cast<pid_t>(std::exchange(handle_, 0));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

Process::Ending Process::Wait() {
    const auto pid = static_cast<pid_t>(std::exchange(handle_, 0));
    int status = 0;
    rusage usage = {};
    // wait4 reports the usage of this one child, where getrusage would mix in the others already
    // waited for. A second Wait finds 0 and returns the defaults.
    if (pid <= 0 || wait4(pid, &status, 0, &usage) != pid) return {};
    // A program killed by SIGKILL gives status -1 and signal 9; one that returns 3 gives status 3
    // and signal 0.
    return {.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            .signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0,
            .peakMemory = static_cast<uint64_t>(usage.ru_maxrss) * 1024};  // kibibytes on Linux
}

}  // namespace Tarn::Testing
