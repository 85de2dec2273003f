// An install for the real update engine to work on; link qel_test_install.
//
//   TestCdn cdn;
//   TestInstall install;
//   const TestRelease release = cdn.Publish(files);
//   ASSERT_OK(install.Run(release));
//   EXPECT_TRUE(install.Holds(files));
//   EXPECT_EQ(install.FetchedChunks(release), ChunkIdsOf(release));
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "download/downloader/ByteRange.h"
#include "tests/support/Assertions.h"
#include "tests/support/HookedDatabaseFiles.h"
#include "tests/support/HookedFileSystem.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestCdn.h"
#include "tests/support/TestData.h"
#include "update/Updater.h"

namespace Tarn::Testing {

// Sorted, and with every repetition.
using ChunkIds = std::multiset<uint64_t>;

// The chunks of the release's files, each once, but for those given.
ChunkIds ChunkIdsOf(const TestRelease& release, const ChunkIds& except = {});

inline constexpr RetryPolicy kNoRetries = {.maxAttempts = 0};

class TestInstall {
public:
    struct Request {
        std::string method;
        std::string url;
        std::vector<ByteRange> ranges;
    };

    TestInstall();

    // One run of the engine. The log, the progress and the requests are those of the last run.
    Maybe<void> Run(const std::string& manifestUrl);
    Maybe<void> Run(const TestRelease& release) { return Run(release.manifestUrl); }

    // Whether the install is exactly these files and the directories above them.
    testing::AssertionResult Holds(const FileTree& files) const;
    // The chunks that the database records, each once.
    ChunkIds RecordedChunks() const;
    std::unique_ptr<PatchDatabase> OpenDatabase() const;

    // As the transport saw them.
    std::vector<Request> Requests() const;
    ChunkIds FetchedChunks(const TestRelease& release) const;

    // Inverts a byte of a file. The write time gives it away to verification only when it is meant to be noticed.
    enum class Damage { Noticeable, Silent };
    void DamageFile(const std::string& path, size_t offset, Damage damage);

    std::string operator/(const std::string& relativePath) const { return target.installPath + "/" + relativePath; }

    // Holds the install, its database, its manifest and the chunk cache.
    const TempDirectory directory;
    // At first: the test key, nothing retried, small pools, and no byte fetched that was not asked for.
    ChunkingPatcherOptions options;
    UpdateTarget target;
    HookedFileSystem fileSystem;  // the engine's; a CDN on disk is read past it
    HookedDatabaseFiles databaseFiles;
    const CancellationToken* token = nullptr;
    LogRecorder log;
    std::vector<PatchProgressRecord> progress;

private:
    class RecordingClient;

    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

}  // namespace Tarn::Testing
