#pragma once

#include "data/PatchDatabase.h"
#include "download/ClientOptions.h"
#include "download/chunks/ChunkDownloaderOptions.h"
#include "download/downloader/DownloaderOptions.h"
#include "update/InstallUpdater.h"
#include "update/PatchProgressRecord.h"
#include "update/ReleaseManifestLoader.h"
#include "update/SeedDownloader.h"
#include "update/Seeder.h"
#include "update/chunking/RechunkerPool.h"

namespace Tarn {

// The settings of every component of one run.
struct ChunkingPatcherOptions {
    ChunkDownloaderOptions chunkDownloader;
    PatchDatabaseOptions database;
    DownloaderOptions downloader;
    ManifestLoaderOptions manifest;
    PatchProgressOptions progress;
    RechunkerOptions rechunker;
    RetryPolicy repairRetryPolicy;   // for the rebuild of a repair that was asked for
    RetryPolicy updaterRetryPolicy;  // for deleting an unusable database
    ClientOptions resolver;
    SeederOptions seeder;
    SeedDownloaderOptions seedSource;
    InstallUpdaterOptions installUpdater;
    RetryPolicy repairVerifyRetryPolicy;  // for the verification of a repair that was asked for
};

}  // namespace Tarn
