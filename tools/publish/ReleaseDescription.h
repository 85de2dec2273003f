#pragma once

#include <span>
#include <string>

#include "tools/publish/FileCutter.h"
#include "tools/publish/ManifestWriter.h"

namespace Tarn::Publish {

// Everything of a manifest but its bundles. Files, directories, tags and keys are numbered from 1 as they come up.
// Fails with InvalidArgument for tags that no reader would accept: an empty name or too many. The paths are those that
// CheckReleasePaths has passed.
Maybe<ManifestDescription> DescribeRelease(std::span<const CutFile> files, std::span<const std::string> directories,
                                           const ChunkingParameters& parameters);

}  // namespace Tarn::Publish
