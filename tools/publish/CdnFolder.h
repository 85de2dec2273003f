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
    // Fails, with InvalidArgument and what is wrong, unless an install can fetch from the URL: http:// or https://
    // with a host, file:// with a path, or an absolute folder, which an install reads as it reads file://.
    static Maybe<void> CheckBaseUrl(std::string_view baseUrl);
    static std::string RecordName(const std::string& patchline);
    std::string RecordPath(const std::string& patchline) const;
    // Where Write puts the file at the path until it is whole.
    static std::string UnfinishedPath(const std::string& path);
    // Of the lock that a publish holds (LockCdnFolder).
    std::string LockPath() const;

    // Readers see the old file or the new one, never a part of it.
    Maybe<void> Write(const std::string& path, std::string_view contents) const;

private:
    PatchFileSystem& fileSystem_;
    std::string directory_;
};

}  // namespace Tarn::Publish
