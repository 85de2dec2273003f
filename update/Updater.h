// A run with every setting of the engine, and the transport chosen by the caller.
#pragma once

#include "download/downloader/Client.h"
#include "update/ChunkingPatcherOptions.h"
#include "update/UpdateEngine.h"

namespace Tarn {

// RunUpdate with all the settings. An empty factory stands for PatchDownloader::CreateClient on the file system.
Maybe<void> RunUpdateWithOptions(const ChunkingPatcherOptions& options, const PatchLogger& logger,
                                 PatchFileSystem& fileSystem, PatchDownloader::ClientFactory transportFactory,
                                 const UpdateTarget& target, const CancellationToken* token);

}  // namespace Tarn
