/*
 * Implements the end-to-end tests' helpers for processes, file names and links with Win32 calls,
 * turning UTF-8 text into UTF-16 on the way in and back on the way out. Child programs get a
 * command line whose program and arguments are each in quotes, and run detached. A Process keeps
 * its child in handle_, where 0 means none; Wait and Kill each take the handle out before using
 * it, so it is closed once, whichever comes first. Links are made and removed by Unix programs,
 * with the file system polled for the result. What has no counterpart here returns false, does
 * nothing or throws std::logic_error.
 */
#include "tests/e2e/Shell.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "core/Unicode.h"
#include "tests/support/ServerPlatform.h"

namespace Tarn::Testing {

int PairsOfRunsAtOnce() { return 8; }

// The command interpreter takes off the outer quotes.
int RunInShell(const std::string& line) { return _wsystem(Utf8ToWide('"' + line + '"').c_str()); }

// Gives the last component of the short path, such as "LONGNA~1.TXT" for
// "C:/dir/longname-file.txt", or "" when it equals the long name. A failed lookup gives "" too:
// its length of 0 empties the buffer. Without a separator, npos + 1 wraps to 0 and the whole text
// is the name.
std::string ShortNameOf(const std::string& path) {
    const std::wstring wide = Utf8ToWide(path);
    std::wstring shortPath(32768, L'\0');
    shortPath.resize(GetShortPathNameW(wide.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size())));
    const std::string name = WideToUtf8(shortPath.substr(shortPath.find_last_of(L"\\/") + 1));
    return name == WideToUtf8(wide.substr(wide.find_last_of(L"\\/") + 1)) ? "" : name;
}

bool CanMakeMountNamespace() { return false; }

void MakeSocketFile(const std::string& path) { throw std::logic_error("No socket files here: " + path); }

// Windows has no such flag.
ImmutableMark::ImmutableMark(std::string path) : path_(std::move(path)) {}

ImmutableMark::~ImmutableMark() = default;

std::string SystemReadingOf(const std::string& path) {
    std::wstring full(32768, L'\0');
    // The path is made absolute by its text and the current directory, whether or not the file
    // exists: "C:/a/../b" becomes "C:\b", and "C:/b" after the next step. The returned length
    // leaves out the terminator, so resizing cuts the buffer to the path.
    full.resize(GetFullPathNameW(Utf8ToWide(path).c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
    std::ranges::replace(full, L'\\', L'/');
    return WideToUtf8(full);
}

namespace {

// Runs a Unix program, which can't be waited for, until the link is there or gone.
void ChangeLinkOnUnix(const wchar_t* program, const std::string& line, const std::string& link, bool wanted) {
    // CreateProcessW may write into its command line, so it needs a buffer of its own that can be
    // changed.
    std::wstring commandLine = Utf8ToWide(line);
    STARTUPINFOW startup{.cb = sizeof startup};
    PROCESS_INFORMATION process{};  // stays empty for a Unix program
    if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        throw std::runtime_error("Can't run " + line);
    }
    const std::wstring wideLink = Utf8ToWide(link);
    // The link's presence is the only sign that the program has done its work. It is looked at
    // before each sleep, and after 1000 sleeps of 10 ms, about ten seconds, the wait is given up.
    for (int wait = 0; (GetFileAttributesW(wideLink.c_str()) != INVALID_FILE_ATTRIBUTES) != wanted; ++wait) {
        if (wait == 1000) throw std::runtime_error("No change by " + line);
        Sleep(10);
    }
}

}  // namespace

void MakeDirectoryLink(const std::string& target, const std::string& link) {
    // `ln -s` stores the target's text as it is given, so a relative one such as "../data" must
    // stay unconverted to be resolved from the link's folder. One with a leading slash or a colon,
    // such as "C:/data", is converted.
    const bool relative = !target.empty() && target[0] != '/' && target.find(':') == std::string::npos;
    const std::string line = "ln -s \"" + (relative ? target : ToUnixPath(target)) + "\" \"" + ToUnixPath(link) + "\"";
    ChangeLinkOnUnix(L"Z:\\bin\\ln", line, link, true);
}

void RemoveDirectoryLink(const std::string& link) {
    ChangeLinkOnUnix(L"Z:\\bin\\rm", "rm \"" + ToUnixPath(link) + "\"", link, false);
}

int RunWithStandardHandlesNotPassedOn(const std::string& program, const std::vector<std::string>& arguments,
                                      uint32_t value) {
    std::wstring line = L'"' + Utf8ToWide(program) + L'"';
    for (const std::string& argument : arguments) line += L" \"" + Utf8ToWide(argument) + L'"';
    STARTUPINFOW startup = {.cb = sizeof(STARTUPINFOW), .dwFlags = STARTF_USESTDHANDLES};
    // The number itself goes into the start-up record as all three handles; nothing is opened or
    // duplicated for it here.
    startup.hStdInput = startup.hStdOutput = startup.hStdError = reinterpret_cast<HANDLE>(uintptr_t{value});
    PROCESS_INFORMATION started = {};
    // Detached, as below. Only where handles are passed on does the system keep the values as they are.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &started)) {
        throw std::runtime_error("Can't start " + program);
    }
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    // The process handle has to stay open until here, since the exit code is read through it.
    CloseHandle(started.hProcess);
    return static_cast<int>(status);
}

Process::Process(const std::string& program, const std::vector<std::string>& arguments,
                 const Environment& environment) {
    std::wstring line = L'"' + Utf8ToWide(program) + L'"';
    for (const std::string& argument : arguments) line += L" \"" + Utf8ToWide(argument) + L'"';

    // The child takes over the environment as it is at its start, which is then put back.
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    for (const auto& [name, value] : environment) {
        const std::wstring wideName = Utf8ToWide(name);
        std::wstring old(32767, L'\0');
        // An unset variable gives length 0 and so is saved as an empty string, which the loop at
        // the end turns into nullptr, removing the variable again.
        old.resize(GetEnvironmentVariableW(wideName.c_str(), old.data(), static_cast<DWORD>(old.size())));
        saved.emplace_back(wideName, old);
        SetEnvironmentVariableW(wideName.c_str(), Utf8ToWide(value).c_str());
    }
    STARTUPINFOW startup = {.cb = sizeof(STARTUPINFOW)};
    PROCESS_INFORMATION started = {};
    // Without a console of its own: a console host that outlives a killed child would hold the test's output open,
    // and its runner would wait on it.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                       &started)) {
        CloseHandle(started.hThread);
        // Set only when the start succeeds; a failed start doesn't throw, and the environment is
        // put back either way.
        handle_ = reinterpret_cast<intptr_t>(started.hProcess);
    }
    for (const auto& [name, value] : saved) {
        SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
    }
}

// Files sends the streams to outputs + ".out" and ".errors". OutputClosed gives standard output a
// pipe without a reader and keeps the ".errors" file; BothClosed gives both streams that pipe.
Process::Process(const std::string& program, const std::vector<std::string>& arguments, const std::string& outputs,
                 Outputs kind, const std::vector<int>& ignored) {
    if (!ignored.empty()) throw std::logic_error("No signals here");
    std::wstring line = L'"' + Utf8ToWide(program) + L'"';
    for (const std::string& argument : arguments) line += L" \"" + Utf8ToWide(argument) + L'"';
    // The child can use these handles only if they are inheritable and CreateProcessW is told to
    // pass handles on.
    SECURITY_ATTRIBUTES inherited = {.nLength = sizeof inherited, .bInheritHandle = TRUE};
    const auto createFile = [&](const std::string& path) {
        return CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE reader = nullptr, writer = nullptr;
    if (kind != Outputs::Files) {
        if (!CreatePipe(&reader, &writer, &inherited, 0)) throw std::runtime_error("Can't make a pipe");
        // Closed before the child starts, as the reader is inheritable too: a copy in the child
        // would keep the pipe's reading end open, and its writes wouldn't fail.
        CloseHandle(reader);
    }
    const HANDLE out = kind == Outputs::Files ? createFile(outputs + ".out") : writer;
    const HANDLE errors = kind == Outputs::BothClosed ? writer : createFile(outputs + ".errors");
    STARTUPINFOW startup = {.cb = sizeof(STARTUPINFOW), .dwFlags = STARTF_USESTDHANDLES};
    startup.hStdOutput = out;
    startup.hStdError = errors;
    PROCESS_INFORMATION started = {};
    // Detached, as above.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                       &started)) {
        CloseHandle(started.hThread);
        handle_ = reinterpret_cast<intptr_t>(started.hProcess);
    }
    CloseHandle(out);
    // With BothClosed both streams share one handle, which must be closed only once.
    if (errors != out) CloseHandle(errors);
}

Process::~Process() { Kill(); }

void Process::Signal(int, bool) const { throw std::logic_error("No signals here"); }

void Process::Kill() {
    if (handle_ == 0) return;
    const auto process = reinterpret_cast<HANDLE>(std::exchange(handle_, 0));
    TerminateProcess(process, 1);
    // TerminateProcess only begins the ending, so the wait makes sure that the child is gone when
    // Kill returns.
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
}

// The peak is read while it runs as well, in case the system forgets it at the end.
Process::Ending Process::Wait() {
    const auto process = reinterpret_cast<HANDLE>(std::exchange(handle_, 0));
    // Nothing was started, or Wait or Kill has already taken the handle: the result is a default
    // Ending.
    if (process == nullptr) return {};
    Ending ending;
    const auto readPeak = [&] {
        PROCESS_MEMORY_COUNTERS counters = {.cb = sizeof(counters)};
        if (K32GetProcessMemoryInfo(process, &counters, sizeof(counters))) {
            // Keeps the largest value of all readings, so a later reading of 0 can't lower the
            // peak.
            ending.peakMemory =
                std::max<uint64_t>({ending.peakMemory, counters.PeakWorkingSetSize, counters.PeakPagefileUsage});
        }
    };
    while (WaitForSingleObject(process, 20) == WAIT_TIMEOUT) readPeak();
    // A child that ends within the first 20 ms never enters the loop, which makes this its only
    // reading.
    readPeak();
    DWORD status = 0;
    if (GetExitCodeProcess(process, &status)) ending.status = static_cast<int>(status);
    CloseHandle(process);
    return ending;
}

}  // namespace Tarn::Testing
