#pragma once

#include "TarnPatching/Data/database/PatchDatabase.h"
#include "TarnPatching/Download/chunks/ChunkDownloaderOptions.h"
#include "TarnPatching/Download/downloader/DownloaderOptions.h"
#include "TarnPatching/Download/resolver/ClientOptions.h"
#include "TarnPatching/Update/InstallUpdater.h"
#include "TarnPatching/Update/chunking/RechunkerPool.h"
#include "TarnPatching/Update/manifest/ReleaseManifestLoader.h"
#include "TarnPatching/Update/progress/PatchProgressRecord.h"
#include "TarnPatching/Update/seed/SeedDownloader.h"
#include "TarnPatching/Update/seed/Seeder.h"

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
