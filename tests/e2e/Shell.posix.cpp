#include "tests/e2e/Shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace Tarn::Testing {

int PairsOfRunsAtOnce() { return 20; }

std::string ShortNameOf(const std::string&) { return ""; }

std::string SystemReadingOf(const std::string& path) { return path; }

void MakeDirectoryLink(const std::string& target, const std::string& link) {
    std::filesystem::create_directory_symlink(target, link);
}

void RemoveDirectoryLink(const std::string& link) { std::filesystem::remove(link); }

void MakeSocketFile(const std::string& path) {
    sockaddr_un address = {.sun_family = AF_UNIX};
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("Too long for a socket: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = server >= 0 && bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (server >= 0) close(server);
    if (!bound) throw std::runtime_error("Can't bind a socket at " + path);
}

int RunInShell(const std::string& line) {
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Process::Process(const std::string& program, const std::vector<std::string>& arguments,
                 const Environment& environment) {
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, STDOUT_FILENO);
        dup2(nowhere, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    handle_ = pid;
}

Process::~Process() { Kill(); }

void Process::Kill() {
    if (handle_ <= 0) return;
    const auto pid = static_cast<pid_t>(std::exchange(handle_, 0));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

Process::Ending Process::Wait() {
    const auto pid = static_cast<pid_t>(std::exchange(handle_, 0));
    int status = 0;
    rusage usage = {};
    if (pid <= 0 || wait4(pid, &status, 0, &usage) != pid) return {};
    return {.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            .peakMemory = static_cast<uint64_t>(usage.ru_maxrss) * 1024};  // kibibytes on Linux
}

}  // namespace Tarn::Testing
