#include "data/ReleasePaths.h"

#include <string>
#include <unordered_map>

#include "core/Unicode.h"
#include "data/NativeFiles.h"
#include "data/WindowsNames.h"

namespace Tarn {
namespace {

// Gives each distinct path a number, made from its directory's number and its name, so that no path is ever spelled
// out: directories may nest deeper than any stack, and their paths add up to far more than the manifest.
class PathNumbers {
public:
    static constexpr uint64_t kTop = 0;

    uint64_t Of(uint64_t directory, std::string_view name) {
        std::string key = std::to_string(directory);
        key.push_back('/');
        key.append(name);
        const auto [entry, isNew] = numbers_.try_emplace(std::move(key), next_);
        if (isNew) ++next_;
        return entry->second;
    }

    // A number that no path shares.
    uint64_t Unique() { return next_++; }

private:
    std::unordered_map<std::string, uint64_t> numbers_;
    uint64_t next_ = kTop + 1;
};

std::string PathOf(std::span<const ReleaseEntry> entries, size_t position) {
    std::vector<std::string_view> names;
    for (size_t at = position; at != ReleaseEntry::kTop; at = entries[at].directory) names.push_back(entries[at].name);
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (name != names.rbegin()) path.push_back('/');
        path.append(*name);
    }
    return EscapeUnprintable(path);
}

Failure NameFault(Failure reason, std::span<const ReleaseEntry> entries, size_t position) {
    const std::string path = PathOf(entries, position);
    if (entries[position].isDirectory) {
        AddFailureContext(reason, "Invalid name for directory \"{path}\"", path);
    } else {
        AddFailureContext(reason, "Invalid name for file \"{path}\"", path);
    }
    return std::move(reason.WithCode(FailureCode::CorruptData));
}

}  // namespace

std::vector<Failure> FindReleasePathFaults(std::span<const ReleaseEntry> entries, size_t limit) {
    struct Numbers {
        uint64_t exact = PathNumbers::kTop;
        uint64_t folded = PathNumbers::kTop;  // the same for paths that Windows takes for one
    };
    struct Seen {
        uint64_t exact = 0;
        bool isDirectory = false;
        size_t position = 0;
    };
    PathNumbers exactNumbers, foldedNumbers;
    std::vector<Numbers> numbers(entries.size());
    std::unordered_map<uint64_t, Seen> byFolded;
    std::vector<Failure> faults;
    for (size_t at = 0; at < entries.size() && faults.size() < limit; ++at) {
        const ReleaseEntry& entry = entries[at];
        Maybe<void> name = CheckWindowsName(entry.name);
        if (name) name = NativeFiles::CheckNativeName(entry.name);
        if (!name) faults.push_back(NameFault(std::move(name).GetFailure(), entries, at));
        const Numbers directory = entry.directory == ReleaseEntry::kTop ? Numbers() : numbers[entry.directory];
        Numbers& own = numbers[at];
        own = {exactNumbers.Of(directory.exact, entry.name),
               foldedNumbers.Of(directory.folded, FoldNameCase(entry.name))};
        const auto [found, isNew] = byFolded.try_emplace(own.folded, Seen{own.exact, entry.isDirectory, at});
        const Seen& first = found->second;
        if (isNew || (first.exact == own.exact && first.isDirectory == entry.isDirectory)) continue;
        if (faults.size() < limit) {
            const std::string path = PathOf(entries, at);
            faults.push_back(first.exact == own.exact
                                 ? MakeFailure(FailureCode::CorruptData,
                                               "Release path \"{path}\" is both a file and a directory", path)
                                 : MakeFailure(FailureCode::CorruptData,
                                               "Release paths \"{path}\" and \"{otherPath}\" differ only in case",
                                               PathOf(entries, first.position), path));
        }
        // What it holds clashes with what the other holds only through it, which is said already.
        own.folded = foldedNumbers.Unique();
    }
    return faults;
}

}  // namespace Tarn
