#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "core/Files.h"
#include "tools/host/StandInHost.h"

namespace Tarn::StandIn {

// The file that takes the plug-in's log and telemetry, a line each. Any thread may use it.
class HostLog {
public:
    // Replaces the file, or a link in its place. A log that cannot be written is no reason to fail, so nothing here
    // does.
    explicit HostLog(const std::string& path) : file_(CreateOwnFileUtf8(path, /*binary=*/false)) {}

    void Write(const LogLine& line);
    void Write(const TelemetryEvent& event);

    // The latest warning or error since the last call; empty when there was none.
    std::string TakeLastProblem();

private:
    void WriteLine(std::string_view kind, const std::string& text);

    const FileStream file_;
    std::mutex mutex_;
    std::string lastProblem_;
};

}  // namespace Tarn::StandIn
