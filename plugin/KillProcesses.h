#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/Maybe.h"
#include "core/PatchLogger.h"

namespace Tarn::Client::QelPatch {

// A process that was ended, or that refused to be.
struct KilledProcess {
    std::string executable;  // the file name alone
    uint64_t pid = 0;
    uint64_t parentPid = 0;  // 0 when it cannot be found
    Failure failure;         // empty when the process was ended
};
using KillCallback = std::function<void(const KilledProcess&)>;

// Ends every process that runs the executable at this full path, and waits up to a second for each to exit. Calls
// `report` for each on the calling thread. Trouble with one process is logged; the call fails only when the processes
// cannot be listed.
Maybe<void> KillGameProcesses(const std::string& executablePath, const PatchLogger& logger, const KillCallback& report);

}  // namespace Tarn::Client::QelPatch
