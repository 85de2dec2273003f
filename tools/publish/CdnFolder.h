#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Maybe.h"
#include "data/PatchFileSystem.h"

namespace Tarn::Publish {

// The folder that a web server serves as the CDN, laid out as Publisher.h says.
class CdnFolder {
public:
    CdnFolder(PatchFileSystem& fileSystem, std::string directory)
        : fileSystem_(fileSystem), directory_(std::move(directory)) {}

    std::string BundlePath(uint64_t bundleId) const;
    // Where the manifest that has this URL lies.
    std::string ManifestPath(std::string_view url) const;
    static std::string ManifestUrl(std::string_view baseUrl, uint64_t releaseId);
    std::string RecordPath(const std::string& patchline) const;

    // Readers see the old file or the new one, never a part of it.
    Maybe<void> Write(const std::string& path, std::string_view contents) const;

private:
    PatchFileSystem& fileSystem_;
    std::string directory_;
};

}  // namespace Tarn::Publish
