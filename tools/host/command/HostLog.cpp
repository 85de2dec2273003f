#include "tools/host/command/HostLog.h"

#include <utility>

#include "core/LogFormat.h"
#include "core/SystemError.h"

namespace Tarn::StandIn {

HostLog::HostLog(const std::string& path) : file_(CreateOwnFileUtf8(path, /*binary=*/false)) {
    if (!file_) creationProblem_ = std::string(MakeLastErrorFailure("Couldn't create the log {path}", path).Message());
}

void HostLog::Write(const LogLine& line) {
    WriteLine(LogLevelName(line.level), line.message);
    if (line.level != LogLevel::Warn && line.level != LogLevel::Error) return;
    const std::lock_guard lock(mutex_);
    lastProblem_ = line.message;
    if (line.level == LogLevel::Warn) lastWarning_ = line.message;
}

void HostLog::Write(const TelemetryEvent& event) {
    std::string text = event.name;
    for (const auto& [name, value] : event.fields) text.append(" ").append(name).append("=").append(value);
    WriteLine("EVENT", text);
}

std::string HostLog::TakeLastProblem() {
    const std::lock_guard lock(mutex_);
    lastWarning_.clear();
    return std::exchange(lastProblem_, {});
}

std::string HostLog::LastWarning() {
    const std::lock_guard lock(mutex_);
    return lastWarning_;
}

void HostLog::WriteLine(std::string_view kind, const std::string& text) {
    if (!file_) return;
    const auto now = std::chrono::floor<std::chrono::milliseconds>(SystemNow().time_since_epoch());
    const std::string line = CheckedFormat("%s %-6s ", FormatIso8601Utc(now), kind) + text + "\n";
    std::fputs(line.c_str(), file_.get());
    std::fflush(file_.get());  // the last lines matter most when the plug-in ends the process
}

Maybe<void> KeepPreviousLogs(const std::string& path, int kept) {
    const auto name = [&](int run) { return run == 0 ? path : CheckedFormat("%s.%d", path, run); };
    Maybe<void> result = kSuccess;
    for (int run = kept; run > 0; --run) {
        if (RenameReplacing(name(run - 1), name(run))) continue;
        const uint32_t error = LastErrorCode();
        if (result && SystemErrorFailureCode(error) != FailureCode::FileNotFound) {
            result = MakeErrorCodeFailure(error, "Couldn't keep the log {path}", name(run - 1));
        }
    }
    return result;
}

}  // namespace Tarn::StandIn
