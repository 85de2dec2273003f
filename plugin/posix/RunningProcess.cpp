#include "plugin/RunningProcess.h"

#include <csignal>
#include <filesystem>
#include <thread>

#include "core/Clock.h"
#include "core/Strings.h"
#include "core/SystemError.h"
#include "data/posix/FileErrors.h"
#include "plugin/posix/ProcFiles.h"

namespace Tarn::Client::QelPatch {
namespace {

Maybe<std::filesystem::path> ReadImagePath(uint64_t pid) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink(ProcessFilePath(pid, "exe"), error);
    if (error) return FailureFromErrorCode(error.value(), "");
    return path;
}

class PosixProcess final : public RunningProcess {
public:
    PosixProcess(uint64_t pid, uint64_t startTime) : pid_(pid), startTime_(startTime) {}

    Maybe<std::string> GetImagePath() const override {
        TARN_ASSIGN(const std::filesystem::path path, ReadImagePath(pid_));
        return path.string();
    }

    Maybe<void> Terminate() override {
        if (IsRunning() && kill(static_cast<pid_t>(pid_), SIGKILL) != 0) return PosixErrorText();
        return kSuccess;
    }

    // Only its parent can block on a process.
    Maybe<void> WaitForExit(std::chrono::milliseconds timeout) const override {
        const SteadyTime deadline = SteadyNow() + timeout;
        while (IsRunning()) {
            if (SteadyNow() >= deadline) return FailureFromErrorCode(ETIMEDOUT, "");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return kSuccess;
    }

private:
    bool IsRunning() const {
        const Maybe<ProcessStatus> status = ReadProcessStatus(pid_);
        return status && status->startTime == startTime_ && !status->hasExited;
    }

    uint64_t pid_;
    uint64_t startTime_;
};

}  // namespace

Maybe<std::vector<ProcessEntry>> ListProcesses() {
    std::error_code error;
    std::filesystem::directory_iterator entry("/proc", error);
    if (error) return MakeErrorCodeFailure(error.value(), "Error listing running processes");

    std::vector<ProcessEntry> processes;
    for (; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const Maybe<uint64_t> pid = ParseUnsignedInteger(entry->path().filename().string());
        if (!pid) continue;
        // Kernel threads have no executable, and other users' processes don't show theirs.
        if (const auto image = ReadImagePath(*pid)) processes.push_back({*pid, image->filename().string()});
    }
    if (error) return MakeErrorCodeFailure(error.value(), "Error enumerating processes");
    return processes;
}

// The kernel reports an image path with every link resolved.
bool IsImageOf(const std::string& imagePath, const std::string& path) {
    std::error_code error;
    return std::filesystem::canonical(path, error) == imagePath;
}

Maybe<std::unique_ptr<RunningProcess>> RunningProcess::Open(uint64_t pid) {
    TARN_ASSIGN(const ProcessStatus status, ReadProcessStatus(pid));
    return std::make_unique<PosixProcess>(pid, status.startTime);
}

}  // namespace Tarn::Client::QelPatch
