#include "core/Process.h"

#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace Tarn {

std::string GetExecutablePath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    return length > 0 ? std::string(path, length) : "";
}

void TerminateProcessNow() { std::_Exit(EXIT_FAILURE); }

const char* GetProcessElevation() { return geteuid() == 0 ? "full" : "default"; }

uint32_t CurrentProcessId() { return getpid(); }

uint32_t CurrentThreadId() { return gettid(); }

void SetThreadName(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

void WriteDebuggerOutput(const std::string&) {}

}  // namespace Tarn
