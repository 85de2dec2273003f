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

// The short 8.3 name by which Windows also finds the file, or empty where the system gives none.
std::string ShortNameOf(const std::string& path);

// Makes a symbolic link to a directory, as the system's own tools do; under Wine, which only pretends to make one, a
// link on the Unix side, which Wine then shows. A relative target is taken from the link's folder. Throws when it
// cannot.
void MakeDirectoryLink(const std::string& target, const std::string& link);
// Deletes such a link, never what it leads to.
void RemoveDirectoryLink(const std::string& link);

// Whether a line can run in a mount namespace of its own (`unshare --mount`, which needs root): never on Windows.
bool CanMakeMountNamespace();
// Why a test that needs such a namespace is skipped.
inline constexpr const char* kNoMountNamespace =
    "This system makes no mount namespace for the test (unshare --mount needs root)";

// Leaves a socket file at the path, as a server that has gone leaves one. Only on POSIX; elsewhere it throws.
void MakeSocketFile(const std::string& path);

// What the system's own full-path reading makes of an absolute path, with "/" separators: on Windows what
// GetFullPathNameW gives, a device as "//./NAME". Elsewhere the path as it is.
std::string SystemReadingOf(const std::string& path);

// The immutable flag of a file or a folder, which not even root may change or delete, for as long as the object
// lives, where the system and the file system have one. A test that is killed meanwhile can't take it off, and so each
// flag is noted first in the system's temporary folder: the next test program that starts takes off the flags of
// tests that are gone, and what they left is again for rm to delete.
class ImmutableMark {
public:
    explicit ImmutableMark(std::string path);
    ImmutableMark(const ImmutableMark&) = delete;
    ImmutableMark& operator=(const ImmutableMark&) = delete;
    ~ImmutableMark();

    // Whether the flag is on.
    bool IsSet() const { return set_; }

private:
    std::string path_;
    std::string note_;
    bool set_ = false;
};

// Runs the program with each of its standard handles set to the value, as a parent does that names handles in the
// program's start-up record that it doesn't pass on, and returns its exit status. Only on Windows; elsewhere it throws.
int RunWithStandardHandlesNotPassedOn(const std::string& program, const std::vector<std::string>& arguments,
                                      uint32_t value);

// A program running beside the test, which it may kill at any moment, as a crash or a power cut would end it.
class Process {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // Its output goes nowhere. The variables are added to the test's environment.
    Process(const std::string& program, const std::vector<std::string>& arguments, const Environment& environment);

    // Where the outputs of one that runs in a process group of its own go: to OUTPUTS.out and OUTPUTS.errors, or to a
    // pipe whose reader has gone before it starts, as a reader of its output that stops reading. The signals
    // `ignored` are ignored from its start, as `nohup` and a shell's jobs in the background start programs; only on
    // POSIX, elsewhere any throws.
    enum class Outputs { Files, OutputClosed, BothClosed };
    Process(const std::string& program, const std::vector<std::string>& arguments, const std::string& outputs,
            Outputs kind, const std::vector<int>& ignored = {});
    Process(Process&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
    Process& operator=(Process&&) = delete;
    // Kills it if it still runs.
    ~Process();

    // At once, with no chance to clean up, and waits for it to end.
    void Kill();

    // Sends it the signal, and with toGroup its process group after it, as `timeout` does. Only on POSIX; elsewhere it
    // throws.
    void Signal(int signal, bool toGroup = false) const;

    struct Ending {
        int status = -1;          // the exit status, or -1 when it did not exit
        int signal = 0;           // the signal that ended it, if one did
        uint64_t peakMemory = 0;  // the most bytes of memory that it held at once
    };
    // Waits for it to end by itself.
    Ending Wait();

private:
    intptr_t handle_ = 0;
};

}  // namespace Tarn::Testing
