// Entry header.
// Paths relative to an install's root: components joined by "/", compared byte for byte.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "core/Maybe.h"

namespace Tarn {

// In this order a directory comes before everything inside it.
using PathSet = std::set<std::string, std::less<>>;

// The text before the last "/"; empty at the top of the install.
std::string_view ParentInInstall(std::string_view path);

// Takes the directories above the path out of a set of directories that are candidates for removal.
void ProtectAncestors(PathSet& candidates, std::string_view path);

// A pattern that ends with "*" matches every path that begins with the rest; any other matches itself and all below.
bool MatchesPathPattern(std::string_view path, std::string_view pattern);

// The full path of a name from the database or the disk. Fails with CorruptData when it could lead out of the install.
Maybe<std::string> ResolveInstallPath(const std::string& installRoot, const std::string& path);

}  // namespace Tarn
