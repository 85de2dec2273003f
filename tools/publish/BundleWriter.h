#pragma once

#include <span>
#include <vector>

#include "tools/publish/FileCutter.h"
#include "tools/publish/Publisher.h"

namespace Tarn::Publish {

// Reads the chunks again, compresses them on all cores and writes them to the CDN as bundles, in their order. Holds
// only some tens of megabytes at a time. Fails with CorruptData when a file has changed since it was cut.
Maybe<std::vector<ManifestDescription::Bundle>> WriteBundles(PatchFileSystem& fileSystem,
                                                             std::span<const SourceChunk> chunks,
                                                             const PublishOptions& options);

}  // namespace Tarn::Publish
