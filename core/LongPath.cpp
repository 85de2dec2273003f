#include "core/LongPath.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace Tarn {
namespace {

constexpr std::string_view kPrefix = "\\\\?\\";
constexpr std::string_view kDevicePrefix = "\\\\.\\";

bool IsDriveLetter(char letter) { return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'); }

bool HasDrive(std::string_view path) { return path.size() >= 2 && path[1] == ':' && IsDriveLetter(path[0]); }

// The components of a path below its root, with "." and ".." resolved; ".." never climbs above the root.
std::vector<std::string_view> ResolveComponents(std::string_view rest) {
    std::vector<std::string_view> kept;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('\\'), rest.size());
        const std::string_view name = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(name);
    }
    return kept;
}

// Text after the first separator at or after `from`, or empty.
size_t SeparatorAfter(std::string_view path, size_t from) { return std::min(path.find('\\', from), path.size()); }

std::string Assemble(std::string root, std::string_view rest) {
    root += '\\';
    const std::vector<std::string_view> names = ResolveComponents(rest);
    for (size_t index = 0; index < names.size(); ++index) {
        if (index > 0) root += '\\';
        root += names[index];
    }
    return root;
}

// `path` has "\" separators and is absolute: a drive and a separator, or a share. Anything else comes back as it is.
std::string FormOfAbsolute(const std::string& path) {
    if (HasDrive(path)) return Assemble(std::string(kPrefix) + path.substr(0, 2), std::string_view(path).substr(3));
    // "\\server\share\rest": the server and the share stay, whatever follows.
    const size_t serverEnd = SeparatorAfter(path, 2);
    const size_t shareEnd = SeparatorAfter(path, serverEnd + 1);
    std::string root = std::string(kPrefix) + "UNC" + path.substr(1, shareEnd - 1);
    if (root.ends_with('\\')) root.pop_back();  // a share written without its name
    return Assemble(std::move(root), std::string_view(path).substr(std::min(shareEnd + 1, path.size())));
}

bool IsShare(std::string_view path) { return path.starts_with("\\\\"); }

bool IsAbsoluteForm(std::string_view path) {
    return (HasDrive(path) && path.size() >= 3 && path[2] == '\\') || IsShare(path);
}

}  // namespace

std::string LongPathForm(std::string_view path, const std::function<std::string()>& currentDirectory) {
    std::string text(path);
    std::ranges::replace(text, '/', '\\');
    if (text.starts_with(kPrefix) || text.starts_with(kDevicePrefix)) return text;
    if (IsAbsoluteForm(text)) return FormOfAbsolute(text);

    std::string base = currentDirectory();
    std::ranges::replace(base, '/', '\\');
    // A working directory that is itself in the long form stands for the plain path behind the prefix.
    if (base.starts_with(kPrefix)) {
        base.erase(0, kPrefix.size());
        if (base.starts_with("UNC\\")) base.replace(0, 3, "\\");
    }
    // Without a base that is itself absolute there is nothing to resolve against.
    if (!IsAbsoluteForm(base)) return text;
    if (text.starts_with('\\')) {
        // Rooted on the current drive or share.
        const size_t rootEnd = HasDrive(base) ? 2 : SeparatorAfter(base, SeparatorAfter(base, 2) + 1);
        return FormOfAbsolute(base.substr(0, rootEnd) + text);
    }
    if (HasDrive(text)) {
        // "C:x" lies in the current directory of that drive, which Windows keeps only for the current drive; for
        // another drive its root stands in.
        const bool sameDrive = HasDrive(base) && std::toupper(base[0]) == std::toupper(text[0]);
        return FormOfAbsolute((sameDrive ? base : text.substr(0, 2)) + "\\" + text.substr(2));
    }
    return FormOfAbsolute(base + "\\" + text);
}

}  // namespace Tarn
