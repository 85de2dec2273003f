// An update that moves, shrinks, deletes and downloads, broken off at each of its calls to the disk in turn: those of
// the file system, and SQLite's writes.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "core/Bytes.h"
#include "core/Files.h"
#include "core/NativePath.h"
#include "data/OpenPatchDatabase.h"
#include "tests/support/TestInstall.h"
#include "update/execute/ChunkCache.h"

namespace Tarn::Testing {
namespace {

constexpr uint64_t kSliceSize = 1500;

struct Fault {
    const char* name;
    FailureCode code;
    bool lasting = false;  // nothing more reaches the disk, so the journal and the cache file stay as they are
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

// Lets the given number of an install's calls pass, and then strikes. Meanwhile it watches where the calls go.
class FaultyDisk {
public:
    FaultyDisk(TestInstall& install, const Fault& fault, int step) : install_(install), fault_(fault), step_(step) {
        install.fileSystem.SetHook([this](std::string_view operation, const std::string& path) {
            EXPECT_TRUE(IsOwn(operation, path)) << operation << " " << path;
            return Call();
        });
        if (fault.code == FailureCode::FileLocked && !fault.lasting) return;  // a connection keeps the lock it has
        install.databaseFiles.SetHook([this](std::string_view, const std::string& path) {
            // The many small writes that fill the journal count as one call.
            const bool wasInJournal = std::exchange(inJournal_, path.ends_with("-journal"));
            if (wasInJournal && inJournal_ && !(fault_.lasting && HasStruck())) return Maybe<void>(kSuccess);
            Maybe<void> result = Call();
            struckDatabase_ |= !result;
            return result;
        });
    }

    ~FaultyDisk() {
        install_.fileSystem.SetHook(nullptr);
        install_.databaseFiles.SetHook(nullptr);
    }

    bool HasStruck() const { return calls_ > step_; }
    bool HasStruckDatabase() const { return struckDatabase_; }

private:
    Maybe<void> Call() {
        const int call = calls_++;
        if (call == step_ || (fault_.lasting && call > step_)) return Failure(fault_.code, "Injected failure");
        return kSuccess;
    }

    bool IsOwn(std::string_view operation, const std::string& path) const {
        const UpdateTarget& target = install_.target;
        if (path == install_.directory.Path()) return operation == "CreateDirectories" || operation == "GetAttributes";
        if (path.find("..") != std::string::npos) return false;
        return path == target.installPath || path.starts_with(install_ / "") || path == target.manifestPath ||
               path.starts_with(target.databasePath) ||
               path.starts_with(install_.options.installUpdater.chunkCache.directory);
    }

    TestInstall& install_;
    const Fault fault_;
    const int step_;
    std::atomic<int> calls_ = 0;
    bool inJournal_ = false;
    bool struckDatabase_ = false;
};

// The chunks of the files that are complete, and of the finished start of the others.
ChunkIds ChunksInPlace(const FileTree& onDisk, const TestRelease& release, const FileTree& files) {
    ChunkIds ids;
    for (const FileHeader* file : release.manifest->GetFiles()) {
        const std::string path = release.manifest->GetFilePath(*file);
        if (!onDisk.contains(path)) continue;
        const std::string &actual = onDisk.at(path), &wanted = files.at(path);
        const size_t same = std::ranges::mismatch(actual, wanted).in1 - actual.begin();
        size_t end = 0;
        for (const ManifestChunk* chunk : release.manifest->GetFileChunks(*file)) {
            end += chunk->uncompressedSize;
            if (end < same || actual == wanted) ids.insert(chunk->id);
        }
    }
    return ids;
}

// A repair cuts files anew from their start and deletes those in the way, and so may lose chunks of the release.
bool Repaired(const TestInstall& install) {
    const std::vector<std::string> texts = install.log.Texts();
    return std::ranges::any_of(texts, [](const std::string& text) { return text.starts_with("Performing "); });
}

class InterruptedUpdateTest : public testing::TestWithParam<Fault> {
protected:
    // As the plug-in has it: what neither release nor database knows belongs to the player.
    void Prepare(TestInstall& install) {
        install.options.installUpdater.planner.sliceSize = kSliceSize;
        install.target.onlyKnownPaths = true;
        WriteTree(install.target.installPath, playersFiles);
        ASSERT_OK(install.Run(first));
    }

    void ExpectUpdated(const TestInstall& install) const {
        FileTree expected = after;
        expected.insert(playersFiles.begin(), playersFiles.end());
        const FileTree actual = ReadTree(install.target.installPath);
        EXPECT_TRUE(actual == expected) << install.Holds(expected).message();
    }

    const std::string a = RandomBytes(1500, 1), b = RandomBytes(1500, 2), c = RandomBytes(700, 3);
    const FileTree playersFiles = {{"notes.txt", "mine"}};
    const FileTree before = {{"rotated", a + b}, {"old/moved", c}, {"shrunk", RandomBytes(1500, 4)}, {"gone", "x"}};
    const FileTree after = {{"rotated", b + a}, {"gone/moved", c}, {"shrunk", "short"}, {"old", RandomBytes(700, 5)}};
    TestCdn cdn;
    const TestRelease first = cdn.Publish(before);
    const TestRelease second = cdn.Publish(after);
    const ChunkIds cleanFetch = [this] {
        TestInstall install;
        Prepare(install);
        EXPECT_OK(install.Run(second));
        return install.FetchedChunks(second);
    }();
};

TEST_P(InterruptedUpdateTest, TheNextRunFinishesExactly) {
    const Fault& fault = GetParam();
    for (int step = 0; !HasFailure(); ++step) {
        SCOPED_TRACE(step);
        TestInstall install;
        Prepare(install);

        std::optional<FaultyDisk> disk(std::in_place, install, fault, step);
        const Maybe<void> result = install.Run(second);
        if (!disk->HasStruck()) return RecordProperty("interruptions", step);
        const bool inDatabase = disk->HasStruckDatabase();
        disk.reset();
        bool repaired = Repaired(install);

        ChunkIds kept = ChunksInPlace(ReadTree(install.target.installPath), second, after);
        if (result) ExpectUpdated(install);
        if (!result && !fault.lasting) {
            EXPECT_FAILS(result, fault.code);
            // A database that took every write is still right, also about what lies in the wrong place.
            if (!inDatabase) kept.merge(install.RecordedChunks());
        }

        EXPECT_OK(install.Run(second));
        ExpectUpdated(install);
        EXPECT_FALSE(IsFile(ChunkCachePathOf(install.target.databasePath)));
        // What the cache held is not fetched again.
        repaired |= Repaired(install);
        if (!repaired) {
            EXPECT_TRUE(std::ranges::includes(cleanFetch, install.FetchedChunks(second)));
        }
        uint64_t fetchedAgain = 0;
        for (const uint64_t id : install.FetchedChunks(second)) {
            if (kept.contains(id)) fetchedAgain += second.manifest->FindChunk(id)->uncompressedSize;
        }
        // A slice counts once its rows are written, and after a full disk no repair looks for one that lacks them.
        EXPECT_LE(fetchedAgain, inDatabase && fault.code == FailureCode::NoDiskSpace ? kSliceSize : 0);
    }
}

// Small new files in several folders, where the rows of each file share a commit with those of the end of the one
// before: wherever it stops, every file on disk has its row, and no row describes bytes that are not there.
TEST_P(InterruptedUpdateTest, AFreshInstallOfSmallFilesKeepsItsRowsTrue) {
    const Fault& fault = GetParam();
    FileTree files;
    for (int i = 0; i < 6; ++i)
        files["folder" + std::to_string(i / 2) + "/f" + std::to_string(i)] = RandomBytes(300, 10 + i);
    const TestRelease release = cdn.Publish(files);
    FileTree expected = files;
    expected.insert(playersFiles.begin(), playersFiles.end());

    for (int step = 0; !HasFailure(); ++step) {
        SCOPED_TRACE(step);
        TestInstall install;
        install.target.onlyKnownPaths = true;
        WriteTree(install.target.installPath, playersFiles);

        std::optional<FaultyDisk> disk(std::in_place, install, fault, step);
        const Maybe<void> result = install.Run(release);
        if (!disk->HasStruck()) return RecordProperty("interruptions", step);
        disk.reset();

        // As a crash would have left it: a journal that is there rolls back what was not committed.
        const TempDirectory copy;
        for (const std::string suffix : {"", "-journal"}) {
            if (IsFile(install.target.databasePath + suffix)) {
                std::filesystem::copy_file(install.target.databasePath + suffix, copy / ("db" + suffix));
            }
        }
        ASSERT_OK_AND_ASSIGN(const auto database, OpenPatchDatabaseReadWrite({}, copy / "db", false));
        const FileTree onDisk = ReadTree(install.target.installPath);
        std::set<std::string> rows;
        EXPECT_OK(database->ForEachFile([&](const FileRecord& row) -> Maybe<void> {
            rows.insert(row.path);
            return kSuccess;
        }));
        for (const auto& [path, bytes] : onDisk)
            EXPECT_TRUE(rows.contains(path) || playersFiles.contains(path)) << path;
        ChunkIds kept;
        EXPECT_OK(database->ForEachChunk([&](const ChunkRecord& chunk) -> Maybe<void> {
            kept.insert(chunk.id);
            return kSuccess;
        }));
        EXPECT_TRUE(std::ranges::includes(ChunksInPlace(onDisk, release, files), kept));
        if (!result && !fault.lasting) {
            EXPECT_FAILS(result, fault.code);
        }

        EXPECT_OK(install.Run(release));
        EXPECT_TRUE(ReadTree(install.target.installPath) == expected);
        if (!Repaired(install)) {
            for (const uint64_t id : install.FetchedChunks(release)) EXPECT_FALSE(kept.contains(id));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AtEveryCall, InterruptedUpdateTest,
                         testing::Values(Fault{"Kill", FailureCode::FileLocked, /*lasting=*/true},
                                         Fault{"DiskFull", FailureCode::NoDiskSpace},
                                         Fault{"Locked", FailureCode::FileLocked},
                                         Fault{"IoError", FailureCode::CorruptData}),
                         testing::PrintToStringParamName());

// Runs that break off after caching, as a full disk makes them, again and again: the kept file holds each chunk once,
// a record that has gone bad costs one more, once, and what a later release does not use leaves the file.
// An install of a file whose halves the second release swaps, so that a run to it caches what it overwrites.
class FailingRunsTest : public testing::Test {
protected:
    void SetUp() override {
        install.options.installUpdater.planner.sliceSize = kSliceSize;
        ASSERT_OK(install.Run(first));
    }

    // From now on the database takes nothing once a run has read the file, before the slice's rows go, as on a full
    // disk: the install stays as it was, and each run leaves what it cached to the next. `struck` is set by the read.
    void BreakRunsOffOnceCached() {
        install.fileSystem.SetHook([&](std::string_view operation, const std::string& path) -> Maybe<void> {
            if (operation == "ReadAt" && path.ends_with("/rotated")) struck = true;
            return kSuccess;
        });
        install.databaseFiles.SetHook([&](std::string_view operation, const std::string&) -> Maybe<void> {
            if (struck && operation.starts_with("Write")) return Failure(FailureCode::NoDiskSpace, "Injected failure");
            return kSuccess;
        });
    }

    const std::string a = RandomBytes(1500, 1), b = RandomBytes(1500, 2);
    TestCdn cdn;
    const TestRelease first = cdn.Publish({{"rotated", a + b}});
    const TestRelease second = cdn.Publish({{"rotated", b + a}});
    TestInstall install;
    std::atomic<bool> struck = false;
};

TEST_F(FailingRunsTest, KeepEachChunkOnceInTheCacheFile) {
    BreakRunsOffOnceCached();
    const std::string cachePath = ChunkCachePathOf(install.target.databasePath);
    const auto failingRun = [&](const TestRelease& release) {
        struck = false;
        EXPECT_FAILS(install.Run(release), FailureCode::NoDiskSpace);
        return std::filesystem::file_size(cachePath);
    };
    const uint64_t size = failingRun(second);
    EXPECT_GT(size, 8 + 12 + 1000);
    for (int run = 0; run < 20; ++run) EXPECT_EQ(failingRun(second), size) << run;

    std::string bytes = ReadTestFile(cachePath);
    bytes[8 + 12] ^= 1;
    WriteTestFile(cachePath, bytes);
    const uint64_t grown = failingRun(second);
    EXPECT_GT(grown, size);
    for (int run = 0; run < 3; ++run) EXPECT_EQ(failingRun(second), grown) << run;

    // A release that uses little of what the file holds leaves the rest behind.
    const TestRelease third = cdn.Publish({{"rotated", b + RandomBytes(1500, 3)}});
    EXPECT_LT(failingRun(third), size / 2);

    install.fileSystem.SetHook(nullptr);
    install.databaseFiles.SetHook(nullptr);
    ASSERT_OK(install.Run(second));
    EXPECT_TRUE(install.Holds({{"rotated", b + a}}));
    EXPECT_FALSE(IsFile(cachePath));
}

// The cache file is the install's, and another may change its bytes after the run has proven its records: the run
// proves them again as it reads them back, and fetches each chunk whose bytes have changed.
TEST_F(FailingRunsTest, CachedBytesThatChangeAfterTheirProofAreFetchedInstead) {
    BreakRunsOffOnceCached();
    EXPECT_FAILS(install.Run(second), FailureCode::NoDiskSpace);
    install.databaseFiles.SetHook(nullptr);
    const std::string cachePath = ChunkCachePathOf(install.target.databasePath);
    const uint64_t size = std::filesystem::file_size(cachePath);
    ASSERT_GT(size, 8 + 12 + 1000);

    // Once the next run has read the file and begins to write, its records hold zeros, in the same file.
    std::atomic<bool> replaced = false;
    install.fileSystem.SetHook([&](std::string_view operation, const std::string& path) -> Maybe<void> {
        if (operation == "OpenForWrite" && path.ends_with("/rotated") && !replaced.exchange(true)) {
            std::fstream file(NativePath(cachePath), std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(8);
            file << std::string(size - 8, '\0');
        }
        return kSuccess;
    });
    ASSERT_OK(install.Run(second));
    EXPECT_TRUE(replaced);
    EXPECT_TRUE(install.Holds({{"rotated", b + a}}));
    EXPECT_THAT(install.log.Texts(), testing::Contains(testing::HasSubstr("doesn't match its ID, and is fetched")));
    EXPECT_FALSE(IsFile(cachePath));
}

// A file of records that the plan does not use, followed by those of every chunk that it downloads, is compacted. The
// disk as it is at each write of the compaction is what a kill there leaves: from each, the next run takes all that the
// plan downloads from the file, and fetches nothing.
TEST(CompactingTest, ARunKilledWhileTheCacheFileIsCompactedLeavesEveryChunkThatItHeldToTheNext) {
    TestCdn cdn;
    const TestRelease first = cdn.Publish({{"game.bin", RandomBytes(2000, 1)}});
    const std::string added = RandomBytes(8000, 2);
    const TestRelease second = cdn.Publish({{"game.bin", RandomBytes(2000, 1)}, {"added.bin", added}});

    const auto record = [](uint64_t id, std::string_view data) {
        std::string bytes;
        AppendLittleEndian(bytes, id);
        AppendLittleEndian(bytes, static_cast<uint32_t>(data.size()));
        return bytes.append(data);
    };
    std::string held = "QELCHNK1";
    for (uint64_t id = 1; id <= 96; ++id) held += record(id, RandomBytes(256, id));
    size_t offset = 0;
    for (const FileHeader* file : second.manifest->GetFiles()) {
        if (second.manifest->GetFilePath(*file) != "added.bin") continue;
        for (const ManifestChunk* chunk : second.manifest->GetFileChunks(*file)) {
            held += record(chunk->id, std::string_view(added).substr(offset, chunk->uncompressedSize));
            offset += chunk->uncompressedSize;
        }
    }
    ASSERT_EQ(offset, added.size());

    // The cache file and whatever stands beside it.
    using Disk = std::map<std::string, std::string>;
    const auto readCache = [](const TestInstall& install) {
        Disk disk;
        for (const auto& entry : std::filesystem::directory_iterator(install.directory.Path())) {
            const std::string name = entry.path().filename().string();
            if (name.find("-chunks") != std::string::npos) disk[name] = ReadTestFile(entry.path().string());
        }
        return disk;
    };
    std::vector<Disk> states;
    {
        TestInstall install;
        ASSERT_OK(install.Run(first));
        WriteTestFile(ChunkCachePathOf(install.target.databasePath), held);
        install.fileSystem.SetHook([&](std::string_view operation, const std::string& path) -> Maybe<void> {
            const bool writes = operation == "WriteAt" || operation == "SetSize" || operation == "RenameFile";
            if (writes && path.find("-chunks") != std::string::npos) states.push_back(readCache(install));
            return kSuccess;
        });
        ASSERT_OK(install.Run(second));
        EXPECT_THAT(install.FetchedChunks(second), testing::IsEmpty());
    }
    ASSERT_GE(states.size(), 3u);

    for (size_t state = 0; state < states.size(); ++state) {
        SCOPED_TRACE(state);
        TestInstall install;
        ASSERT_OK(install.Run(first));
        for (const auto& [name, bytes] : states[state]) WriteTestFile(install.directory / name, bytes);
        ASSERT_OK(install.Run(second));
        EXPECT_THAT(install.FetchedChunks(second), testing::IsEmpty());
        EXPECT_THAT(readCache(install), testing::IsEmpty());
    }
}

// A virus scanner, say, holds a file for a moment while the database is rebuilt.
TEST(InterruptedRepairTest, AFaultThatPassesCostsNoFile) {
    const FileTree files = {{"game.bin", RandomBytes(3000, 1)}};
    TestCdn cdn;
    const TestRelease release = cdn.Publish(files);
    for (const FailureCode code : {FailureCode::FileLocked, FailureCode::CorruptData}) {
        for (const std::string_view failing : {"GetAttributes", "OpenForRead", "ReadAt"}) {
            SCOPED_TRACE(failing);
            TestInstall install;
            install.options.installUpdater.rebuildRetryPolicy = {.maxAttempts = 1, .baseDelaySeconds = 0};
            WriteTree(install.target.installPath, files);
            bool struck = false;
            install.fileSystem.SetHook([&](std::string_view operation, const std::string& path) -> Maybe<void> {
                if (operation != failing || !path.ends_with("game.bin") || std::exchange(struck, true)) return kSuccess;
                return Failure(code, "Injected failure");
            });
            EXPECT_OK(install.Run(release));
            EXPECT_TRUE(struck && install.Holds(files));
            EXPECT_THAT(install.FetchedChunks(release), testing::IsEmpty());
        }
    }
}

}  // namespace
}  // namespace Tarn::Testing
