// Entry header.
// The paths that a release may hold: those that an install of this build writes as they stand. Each name is one that
// Windows can hold (CheckWindowsName), on either build, so that a release for one holds on the other; no two paths are
// one on a disk that ignores case as Windows does; and no path is both a file and a directory. Beyond that, each name
// is one that this system's disks hold (CheckNativeName): Linux holds no name of more than 255 bytes, while Windows
// holds 255 UTF-16 units, which may be 765 bytes, so a release with such a name installs only on Windows. The manifest
// reader refuses a release that breaks these rules, and the publisher a tree that would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/Failure.h"

namespace Tarn {

// A file or a directory of a release, inside a directory that comes before it in the list.
struct ReleaseEntry {
    static constexpr size_t kTop = SIZE_MAX;

    size_t directory = kTop;  // the position of its directory in the list, or kTop for the top of the install
    std::string_view name;
    bool isDirectory = false;
};

// What is wrong with the entries' paths, in the order of the entries, and no more than `limit` failures. Each names a
// path with its directories, in quotes and with the bytes that are not text escaped, and says what is wrong with it;
// all are CorruptData. The same path twice, of the same kind, is no fault: the selection by tags may pick only one.
std::vector<Failure> FindReleasePathFaults(std::span<const ReleaseEntry> entries, size_t limit = SIZE_MAX);

}  // namespace Tarn
