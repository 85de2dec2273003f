#include "data/Path.h"

namespace Tarn {

std::string DiskPathKey(std::string_view path) { return std::string(path); }

bool PathsHaveDrives() { return false; }

bool StartsWithDrive(std::string_view) { return false; }

}  // namespace Tarn
