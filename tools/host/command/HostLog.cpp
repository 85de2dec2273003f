#include "tools/host/command/HostLog.h"

#include <utility>

#include "core/LogFormat.h"

namespace Tarn::StandIn {

void HostLog::Write(const LogLine& line) {
    WriteLine(LogLevelName(line.level), line.message);
    if (line.level != LogLevel::Warn && line.level != LogLevel::Error) return;
    const std::lock_guard lock(mutex_);
    lastProblem_ = line.message;
}

void HostLog::Write(const TelemetryEvent& event) {
    std::string text = event.name;
    for (const auto& [name, value] : event.fields) text.append(" ").append(name).append("=").append(value);
    WriteLine("EVENT", text);
}

std::string HostLog::TakeLastProblem() {
    const std::lock_guard lock(mutex_);
    return std::exchange(lastProblem_, {});
}

void HostLog::WriteLine(std::string_view kind, const std::string& text) {
    if (!file_) return;
    const auto now = std::chrono::floor<std::chrono::milliseconds>(SystemNow().time_since_epoch());
    const std::string line = CheckedFormat("%s %-6s ", FormatIso8601Utc(now), kind) + text + "\n";
    std::fputs(line.c_str(), file_.get());
    std::fflush(file_.get());  // the last lines matter most when the plug-in ends the process
}

}  // namespace Tarn::StandIn
