#include "core/Process.h"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <cstdlib>

namespace Tarn {
namespace {

// The regular file at the path, by its path with every link, "." and ".." resolved; empty where there is none.
std::string ResolvedFile(const std::string& path) {
    char resolved[PATH_MAX];
    struct stat status {};
    if (!realpath(path.c_str(), resolved) || stat(resolved, &status) != 0 || !S_ISREG(status.st_mode)) return "";
    return resolved;
}

}  // namespace

std::string GetExecutablePath(const std::string& startDirectory) {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length > 0 && static_cast<size_t>(length) < sizeof path) return std::string(path, length);
    // The path that execve was given, which the system read against the working directory of that moment.
    const auto* const started = std::bit_cast<const char*>(getauxval(AT_EXECFN));
    const std::string start = started ? started : "";
    if (start.starts_with('/')) return ResolvedFile(start);
    if (start.find('/') == std::string::npos || !startDirectory.starts_with('/')) return "";
    return ResolvedFile(startDirectory + "/" + start);
}

void TerminateProcessNow() { std::_Exit(EXIT_FAILURE); }

const char* GetProcessElevation() { return geteuid() == 0 ? "full" : "default"; }

uint32_t CurrentProcessId() { return getpid(); }

uint32_t CurrentThreadId() { return gettid(); }

void SetThreadName(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

void WriteDebuggerOutput(const std::string&) {}

}  // namespace Tarn
