/*
 * Takes paths apart and puts them together as plain text. NormalizePath and IsRootPath carry the
 * rest: joining, parents and names work on normalized text, where only "/" separates, and stop at
 * a root. SplitPath peels names off with GetFileName and GetParentPath, and MakeAbsolutePath
 * resolves the dots among those names. The IsSafe checks stand apart and judge a path as it is
 * given, without normalizing it.
 */
#include "data/Path.h"

#include <algorithm>

#include "core/Strings.h"

namespace Tarn {
namespace {

constexpr std::string_view kSeparators = "/\\";
constexpr size_t kNotFound = std::string_view::npos;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// What JoinPath lets replace the path before it.
bool StartsWithRoot(std::string_view path) { return (!path.empty() && IsSeparator(path[0])) || StartsWithDrive(path); }

}  // namespace

// A drive alone and an unfinished share count as roots too: "C:", "//server" and "//server/share".
// In "//server/share/a" the separator after the share is at 14 and the last character at 15, so it
// is no root.
bool IsRootPath(std::string_view path) {
    if (StartsWithDrive(path)) return path.size() == 2 || (path.size() == 3 && IsSeparator(path[2]));
    if (path.empty() || !IsSeparator(path[0])) return false;
    if (path.size() == 1) return true;
    if (!IsSeparator(path[1])) return false;

    const size_t serverEnd = path.find_first_of(kSeparators, 2);
    if (serverEnd == kNotFound) return true;
    const size_t shareEnd = path.find_first_of(kSeparators, serverEnd + 1);
    return shareEnd == kNotFound || shareEnd == path.size() - 1;
}

bool IsAbsolutePath(std::string_view path) {
    if (StartsWithDrive(path)) return path.size() > 2 && IsSeparator(path[2]);
    if (path.empty() || !IsSeparator(path[0])) return false;
    return !PathsHaveDrives() || (path.size() > 1 && IsSeparator(path[1]));
}

Maybe<void> CheckAbsolutePath(std::string_view path) {
    if (IsAbsolutePath(path)) return kSuccess;
    std::string_view reason = "it is read from the current folder";
    if (StartsWithDrive(path)) {
        // IsAbsolutePath has refused the path, so a drive here has no separator after it. The next
        // branch is reached only where paths have drives, as elsewhere a leading separator is
        // enough.
        reason = "with no separator after its drive, it is read from that drive's current folder";
    } else if (!path.empty() && IsSeparator(path[0])) {
        reason = "with no drive, it is read on the current drive";
    }
    return MakeFailure(FailureCode::InvalidArgument,
                       "\"{path}\" is no absolute path: {reason}, which may change at any time", path, reason);
}

std::string NormalizePath(std::string_view path) {
    std::string normalized(path);
    std::ranges::replace(normalized, '\\', '/');
    // Tested after the replacement, and before a "/" is cut: "/" and "C:/" would otherwise lose
    // the separator that makes them absolute.
    if (IsRootPath(normalized)) {
        if (!normalized.ends_with('/')) normalized += '/';
    } else if (normalized.ends_with('/')) {
        normalized.pop_back();
    }
    return normalized;
}

std::string JoinPath(std::string_view first, std::string_view second) {
    std::string tail = NormalizePath(second);
    if (first.empty() || StartsWithRoot(tail)) return tail;

    std::string joined = NormalizePath(first);
    if (!tail.empty() && !joined.ends_with('/')) joined += '/';
    joined += tail;
    return joined;
}

std::string JoinPath(std::string_view first, std::string_view second, std::string_view third) {
    // Joining from the right lets a rooted third path replace both others, and a rooted second one
    // the first.
    return JoinPath(first, JoinPath(second, third));
}

std::string GetParentPath(std::string_view path) {
    std::string parent = NormalizePath(path);
    if (IsRootPath(parent)) return parent;

    const size_t separator = parent.rfind('/');
    if (separator == kNotFound) return "";
    parent.resize(separator);
    // The cut took the root's own separator: "/a" leaves "" and "C:/a" leaves "C:", which become
    // "/" and "C:/" again.
    if (parent.empty() || IsRootPath(parent)) parent += '/';
    return parent;
}

std::string GetFileName(std::string_view path) {
    const std::string normalized = NormalizePath(path);
    if (IsRootPath(normalized)) return "";

    const size_t separator = normalized.rfind('/');
    return separator == kNotFound ? std::string(path) : normalized.substr(separator + 1);
}

std::string GetFileStem(std::string_view path) {
    const std::string name = GetFileName(path);
    // With no "." the whole name stays, as substr takes npos for the rest. "a.tar.gz" gives
    // "a.tar", and ".cfg" gives an empty stem.
    return name.substr(0, name.rfind('.'));
}

PathComponents SplitPath(std::string_view path) {
    PathComponents components{.root = std::string(path)};
    // Normalising can expose a root ("C://"), which is its own parent and would never get shorter.
    while (!components.root.empty() && !IsRootPath(NormalizePath(components.root))) {
        components.names.push_back(GetFileName(components.root));
        components.root = GetParentPath(components.root);
    }
    components.root = NormalizePath(components.root);
    std::ranges::reverse(components.names);
    return components;
}

std::string MakeAbsolutePath(std::string_view path, std::string_view base) {
    if (path.empty()) return "";

    auto [root, names] = SplitPath(JoinPath(base, path));
    std::vector<std::string> kept;
    for (std::string& name : names) {
        if (name == "..") {
            // A ".." with nothing left to drop is ignored: "../../b" on the base "C:/a" drops "a",
            // then nothing, and gives "C:/b".
            if (!kept.empty()) kept.pop_back();
        } else if (name != ".") {
            kept.push_back(std::move(name));
        }
    }
    return JoinPath(root, JoinStrings(kept, "/"));
}

bool IsSafePathComponent(std::string_view name) {
    const auto isForbidden = [](char c) { return IsSeparator(c) || c == ':' || c == '\0'; };
    return !name.empty() && name != "." && name != ".." && std::ranges::none_of(name, isForbidden);
}

bool IsSafeRelativePath(std::string_view path) {
    // Splits only at "/", so "a\b" arrives as one component and fails for its "\".
    return std::ranges::all_of(SplitString(path, "/"), IsSafePathComponent);
}

}  // namespace Tarn
