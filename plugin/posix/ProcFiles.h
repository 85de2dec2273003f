// The kernel's files under /proc, which report no size and so are read to their end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Maybe.h"

namespace Tarn::Client::QelPatch {

Maybe<std::string> ReadProcFile(const std::string& path);

std::string ProcessFilePath(uint64_t pid, std::string_view name);

struct ProcessStatus {
    bool hasExited = false;  // and waits for its parent to collect it
    uint64_t parentPid = 0;
    uint64_t startTime = 0;  // tells processes of the same ID apart
};

Maybe<ProcessStatus> ReadProcessStatus(uint64_t pid);

}  // namespace Tarn::Client::QelPatch
