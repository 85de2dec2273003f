// Entry header.
// A path that a user or a caller has typed, read once for every call that takes it to the disk.
#pragma once

#include <string>

#include "core/Maybe.h"

namespace Tarn {

// The path that the system reads in a typed one (SystemFullPath), once it is sure that every call reaches the one file
// or folder by it, whether it takes the path as a plain path, as the working directory or in the long form. On
// Windows each name below the root must be one that Windows takes as it stands (CheckWindowsName): a name that ends in
// "." or " " is reached only by the long form, which keeps it, and a device's name ("nul", "com1.txt", "CONOUT$")
// otherwise than as the device only there, so a folder of such a name could be made but never entered. Elsewhere
// every name is one. Fails with InvalidArgument naming the path and the name, or as SystemFullPath fails.
Maybe<std::string> ReachablePath(const std::string& typed);

}  // namespace Tarn
