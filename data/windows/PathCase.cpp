/*
 * Windows rules for paths: keys ignore case, and "C:" at the start is a drive.
 */
#include "data/Path.h"
#include "data/WindowsNames.h"

namespace Tarn {

std::string DiskPathKey(std::string_view path) { return FoldNameCase(path); }

bool PathsHaveDrives() { return true; }

bool StartsWithDrive(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }

}  // namespace Tarn
