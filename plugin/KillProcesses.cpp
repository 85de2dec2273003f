/*
 * Ends the processes that run one particular executable. The process list is first narrowed by
 * file name, and each match is then opened to compare its full image path. The outcome of each
 * termination goes to the callback, while the loop logs a failure and goes on to the next process.
 */
#include "plugin/KillProcesses.h"

#include "core/Files.h"
#include "core/Strings.h"
#include "data/Path.h"
#include "plugin/RunningProcess.h"
#include "plugin/SystemProbes.h"

namespace Tarn::Client::QelPatch {
namespace {

constexpr std::chrono::seconds kExitTimeout{1};

Maybe<void> KillIfItRuns(const ProcessEntry& entry, const std::string& executablePath, const PatchLogger& logger,
                         const KillCallback& report) {
    const uint64_t pid = entry.pid;
    TARN_ASSIGN(const auto process, RunningProcess::Open(pid), "Error opening process with PID {pid}", pid);
    TARN_ASSIGN(const std::string imagePath, process->GetImagePath(), "Error querying process filename");
    // A process of the same name from another folder is left alone, which counts as success and is
    // not reported.
    if (!IsImageOf(imagePath, executablePath)) return kSuccess;

    // The parent is looked up before the process is ended, while it can still be found.
    KilledProcess killed{entry.executable, pid, GetParentProcessId(pid).ValueOr(0)};
    if (Maybe<void> ended = process->Terminate(); !ended) {
        killed.failure = AddFailureContext(ended.GetFailure(), "Error terminating process with PID {pid}", pid);
        report(killed);
        return killed.failure;
    }
    // Reported before the wait, so a process that takes longer than the timeout to exit counts as
    // killed and also leaves a warning.
    report(killed);
    LogWithFields(logger, "Killed process {executable} with PID {pid} before patch", imagePath, pid);
    TARN_TRY(process->WaitForExit(kExitTimeout), "Couldn't wait for killed process with PID {pid} to exit", pid);
    return kSuccess;
}

}  // namespace

Maybe<void> KillGameProcesses(const std::string& executablePath, const PatchLogger& logger,
                              const KillCallback& report) {
    const std::string fullPath = MakeAbsolutePath(executablePath, CurrentDirectoryPath());
    const std::string fileName = GetFileName(fullPath);
    TARN_ASSIGN(const std::vector<ProcessEntry> processes, ListProcesses());
    for (const ProcessEntry& entry : processes) {
        if (!EqualsNoCase(entry.executable, fileName)) continue;
        if (const Maybe<void> result = KillIfItRuns(entry, fullPath, logger, report); !result) {
            LogFailureWarning(logger, result.GetFailure());
        }
    }
    return kSuccess;
}

}  // namespace Tarn::Client::QelPatch
