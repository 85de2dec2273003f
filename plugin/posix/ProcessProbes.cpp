#include <algorithm>

#include "plugin/SystemProbes.h"
#include "plugin/posix/ProcFiles.h"

namespace Tarn::Client::QelPatch {

Maybe<uint64_t> GetParentProcessId(uint64_t pid) {
    TARN_ASSIGN(const ProcessStatus status, ReadProcessStatus(pid), "Error opening process {pid}", pid);
    return status.parentPid;
}

Maybe<std::string> GetProcessCommandLine(uint64_t pid) {
    // Each argument ends with a NUL.
    TARN_ASSIGN(std::string line, ReadProcFile(ProcessFilePath(pid, "cmdline")), "Error opening process {pid}", pid);
    if (line.ends_with('\0')) line.pop_back();
    std::ranges::replace(line, '\0', ' ');

    if (line.size() > kMaxCommandLineLength) {
        size_t end = kMaxCommandLineLength;
        while (end > 0 && (line[end] & 0xC0) == 0x80) --end;  // not within a UTF-8 sequence
        line.resize(end);
    }
    return line;
}

}  // namespace Tarn::Client::QelPatch
