#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "core/Files.h"
#include "core/Maybe.h"
#include "tools/host/StandInHost.h"

namespace Tarn::StandIn {

// The file that takes the plug-in's log and telemetry, a line each. Any thread may use it.
class HostLog {
public:
    // Replaces the file, or a link in its place. A log that cannot be written is no reason to fail, so nothing here
    // does.
    explicit HostLog(const std::string& path);

    // Why the file could not be made, in which case nothing is written; empty when it is written.
    const std::string& CreationProblem() const { return creationProblem_; }

    void Write(const LogLine& line);
    void Write(const TelemetryEvent& event);

    // The latest warning or error since the last call; empty when there was none.
    std::string TakeLastProblem();
    // The latest warning since that call. A warning is a problem that the plug-in went on past, where an error ends
    // what it was doing, so when the plug-in gives up waiting for progress, this one says what it was waiting on.
    std::string LastWarning();

private:
    void WriteLine(std::string_view kind, const std::string& text);

    const FileStream file_;
    std::string creationProblem_;
    std::mutex mutex_;
    std::string lastProblem_;
    std::string lastWarning_;
};

// How many runs before this one leave their log.
inline constexpr int kPreviousLogs = 3;

// Makes way for a new log at the path, keeping those of the runs before: the log there becomes PATH.1, PATH.1 becomes
// PATH.2, and so on to PATH.{kept}, which takes the place of the oldest. A link at any of these names is renamed or
// replaced, never followed, so that nothing outside the folder is written or deleted. For a run that holds the
// install only, since another's log would move while it is written. A missing name is passed over; a log that cannot
// move fails with the first of them, once the others have moved.
Maybe<void> KeepPreviousLogs(const std::string& path, int kept);

}  // namespace Tarn::StandIn
