#pragma once

#include <cstdint>
#include <string>

namespace Tarn::Testing {

// Runs a program that does nothing, until something ends it or the object goes.
class IdleProcess {
public:
    // Puts a copy of the program at the path, unless there is a file already. On POSIX the argument is one; on Windows
    // it goes onto the command line as it stands, where the caller quotes what has blanks.
    explicit IdleProcess(const std::string& path, const std::string& argument = "--idle");
    IdleProcess(const IdleProcess&) = delete;
    IdleProcess& operator=(const IdleProcess&) = delete;
    ~IdleProcess();

    uint64_t Pid() const { return pid_; }
    bool IsRunning() const;

private:
    uint64_t pid_ = 0;
    [[maybe_unused]] void* handle_ = nullptr;  // Windows only
};

}  // namespace Tarn::Testing
