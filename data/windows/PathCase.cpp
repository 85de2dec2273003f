#include "data/Path.h"
#include "data/WindowsNames.h"

namespace Tarn {

std::string DiskPathKey(std::string_view path) { return FoldNameCase(path); }

}  // namespace Tarn
