#include "tools/publish/ReleaseDescription.h"

#include <map>

#include "data/ManifestIndex.h"
#include "data/Path.h"

namespace Tarn::Publish {
namespace {

class Describer {
public:
    explicit Describer(const ChunkingParameters& parameters)
        : description_{.directories = {{.id = 0}}, .parameterSets = {{0, parameters}}} {}

    // Adds its parents too, and returns its ID.
    uint64_t AddDirectory(const std::string& path) {
        if (path.empty()) return 0;
        if (const auto known = directoryIds_.find(path); known != directoryIds_.end()) return known->second;
        const uint64_t parentId = AddDirectory(GetParentPath(path));
        const uint64_t id = description_.directories.size();
        description_.directories.push_back({id, parentId, GetFileName(path)});
        return directoryIds_[path] = id;
    }

    Maybe<void> AddFile(const CutFile& cut) {
        const SourceFile& source = *cut.source;
        TARN_ASSIGN(const uint64_t tags, AddTags(source.tags));
        ManifestDescription::File file = {.id = description_.files.size() + 1,
                                          .directoryId = AddDirectory(GetParentPath(source.path)),
                                          .size = source.Size(),
                                          .name = GetFileName(source.path),
                                          .tags = tags,
                                          .exactTags = source.exactTags,
                                          .level = source.level,
                                          .executable = source.executable,
                                          .symlink = source.symlink,
                                          .keyId = AddKey(source.key),
                                          .format = cut.format};
        for (const SourceChunk& chunk : cut.chunks) file.chunkIds.push_back(chunk.id);
        description_.files.push_back(std::move(file));
        return kSuccess;
    }

    ManifestDescription Finish() { return std::move(description_); }

private:
    // Returns their mask.
    Maybe<uint64_t> AddTags(const std::set<std::string>& names) {
        uint64_t mask = 0;
        for (const std::string& name : names) {
            const auto [tag, isNew] = tagIds_.try_emplace(name, tagIds_.size() + 1);
            if (name.empty()) return Failure(FailureCode::InvalidArgument, "A tag needs a name");
            if (tag->second > kMaxTagId) {
                return MakeFailure(FailureCode::InvalidArgument, "A release has at most {count} tags", kMaxTagId);
            }
            if (isNew) description_.tags.push_back({tag->second, name});
            mask |= uint64_t{1} << (tag->second - 1);
        }
        return mask;
    }

    uint16_t AddKey(const std::string& data) {
        if (data.empty()) return 0;
        const auto [key, isNew] = keyIds_.try_emplace(data, keyIds_.size() + 1);
        if (isNew) description_.keys.push_back({key->second, data});
        return key->second;
    }

    ManifestDescription description_;
    std::map<std::string, uint64_t> directoryIds_;
    std::map<std::string, uint8_t> tagIds_;
    std::map<std::string, uint16_t> keyIds_;
};

}  // namespace

Maybe<ManifestDescription> DescribeRelease(std::span<const CutFile> files, std::span<const std::string> directories,
                                           const ChunkingParameters& parameters) {
    Describer describer(parameters);
    for (const std::string& directory : directories) {
        describer.AddDirectory(directory);
    }
    for (const CutFile& file : files) {
        TARN_TRY(describer.AddFile(file));
    }
    return describer.Finish();
}

}  // namespace Tarn::Publish
