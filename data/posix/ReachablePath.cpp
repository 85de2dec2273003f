#include "data/ReachablePath.h"

#include "core/Files.h"

namespace Tarn {

Maybe<std::string> ReachablePath(const std::string& typed) { return SystemFullPath(typed); }

}  // namespace Tarn
