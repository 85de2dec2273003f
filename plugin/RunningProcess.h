// What ending other processes needs of the operating system.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Maybe.h"

namespace Tarn::Client::QelPatch {

struct ProcessEntry {
    uint64_t pid = 0;
    std::string executable;  // the file name alone
};

Maybe<std::vector<ProcessEntry>> ListProcesses();

// Whether a process's image path names the same file as the path, by the system's rules for letter case and links.
bool IsImageOf(const std::string& imagePath, const std::string& path);

// Another process, held so that it is not mistaken for a later one with the same ID. Failures have no context.
class RunningProcess {
public:
    static Maybe<std::unique_ptr<RunningProcess>> Open(uint64_t pid);
    virtual ~RunningProcess() = default;

    // The full path of its executable.
    virtual Maybe<std::string> GetImagePath() const = 0;
    virtual Maybe<void> Terminate() = 0;
    virtual Maybe<void> WaitForExit(std::chrono::milliseconds timeout) const = 0;
};

}  // namespace Tarn::Client::QelPatch
