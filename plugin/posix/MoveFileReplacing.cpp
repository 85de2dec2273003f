#include "plugin/MoveFileReplacing.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "core/Files.h"
#include "core/SystemError.h"
#include "data/posix/FileErrors.h"

namespace Tarn::Client::QelPatch {
namespace {

Maybe<void> CopyToDisk(const std::string& source, const std::string& copy) {
    std::error_code error;
    std::filesystem::copy_file(source, copy, error);
    if (error) return FailureFromErrorCode(error.value(), "");
    const FileStream file = OpenFileUtf8(copy, "re");
    if (!file || fsync(fileno(file.get())) != 0) return PosixErrorText(copy);
    return kSuccess;
}

// The copy gets its name last, so the target is never a part of a file.
Maybe<void> MoveAcrossVolumes(const std::string& source, const std::string& target) {
    const std::string copy = target + ".migrating";
    unlink(copy.c_str());  // a crash may have left one
    const ScopeExit discardCopy([&] { unlink(copy.c_str()); });
    TARN_TRY(CopyToDisk(source, copy));
    if (std::rename(copy.c_str(), target.c_str()) != 0) return PosixErrorText(target);
    unlink(source.c_str());  // as on Windows, a source that stays doesn't undo the move
    return kSuccess;
}

}  // namespace

Maybe<void> MoveFileReplacing(const std::string& source, const std::string& target) {
    if (std::rename(source.c_str(), target.c_str()) == 0) return kSuccess;
    if (errno == EXDEV) return MoveAcrossVolumes(source, target);
    return PosixErrorText(target);
}

}  // namespace Tarn::Client::QelPatch
