#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tarn::Testing {

// How many pairs a test of two runs started at once repeats: enough to meet a race that one pair seldom does, few
// enough for this system to run them in some seconds.
int PairsOfRunsAtOnce();

// Has the system's shell run the line, and returns the exit status.
int RunInShell(const std::string& line);

// A program running beside the test, which it may kill at any moment, as a crash or a power cut would end it.
class Process {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // Its output goes nowhere. The variables are added to the test's environment.
    Process(const std::string& program, const std::vector<std::string>& arguments, const Environment& environment);
    Process(Process&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
    Process& operator=(Process&&) = delete;
    // Kills it if it still runs.
    ~Process();

    // At once, with no chance to clean up, and waits for it to end.
    void Kill();

    struct Ending {
        int status = -1;          // the exit status, or -1 when it did not exit
        uint64_t peakMemory = 0;  // the most bytes of memory that it held at once
    };
    // Waits for it to end by itself.
    Ending Wait();

private:
    intptr_t handle_ = 0;
};

}  // namespace Tarn::Testing
