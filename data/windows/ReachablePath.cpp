/*
 * Resolves a typed path to the system's full path, then refuses it if Windows takes no file by one
 * of its names. The failure quotes the path as it was typed.
 */
#include "data/ReachablePath.h"

#include "core/Files.h"
#include "data/Path.h"
#include "data/WindowsNames.h"

namespace Tarn {

Maybe<std::string> ReachablePath(const std::string& typed) {
    TARN_ASSIGN(std::string read, SystemFullPath(typed));
    for (const std::string& name : SplitPath(read).names) {
        const Maybe<void> taken = CheckWindowsName(name);
        if (taken) continue;
        return MakeFailure(FailureCode::InvalidArgument,
                           "Windows takes no file or folder by the name \"{name}\", in {path}: {reason}", name, typed,
                           taken.GetFailure().Message());
    }
    return read;
}

}  // namespace Tarn
