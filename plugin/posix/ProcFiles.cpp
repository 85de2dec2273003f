#include "plugin/posix/ProcFiles.h"

#include "core/Files.h"
#include "core/Strings.h"
#include "data/posix/FileErrors.h"

namespace Tarn::Client::QelPatch {

Maybe<std::string> ReadProcFile(const std::string& path) {
    const FileStream file = OpenFileUtf8(path, "re");
    if (!file) return PosixErrorText(path);
    std::string text;
    char block[4096];
    while (!std::feof(file.get())) {
        text.append(block, std::fread(block, 1, sizeof block, file.get()));
        if (std::ferror(file.get())) return PosixErrorText(path);
    }
    return text;
}

std::string ProcessFilePath(uint64_t pid, std::string_view name) { return CheckedFormat("/proc/%1/%2", pid, name); }

Maybe<ProcessStatus> ReadProcessStatus(uint64_t pid) {
    // "pid (name) state parent ...", where the name may hold anything. The columns are counted from the state.
    constexpr size_t kState = 0, kParent = 1, kStartTime = 19;
    TARN_ASSIGN(const std::string line, ReadProcFile(ProcessFilePath(pid, "stat")));
    const std::vector<std::string> columns = Tokenize(line.substr(line.rfind(')') + 1), kWhitespace);
    if (columns.size() <= kStartTime) return Failure("Error querying process information");

    ProcessStatus status{.hasExited = columns[kState] == "Z" || columns[kState] == "X"};
    TARN_ASSIGN(status.parentPid, ParseUnsignedInteger(columns[kParent]));
    TARN_ASSIGN(status.startTime, ParseUnsignedInteger(columns[kStartTime]));
    return status;
}

}  // namespace Tarn::Client::QelPatch
