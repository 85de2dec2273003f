/*
 * Seeds a release into a directory of bundle files and then installs from such directories, with a
 * local CDN as the fallback. Seed() sets the seed path for one run, and a later install.Run reads
 * the bundles back through seedSourcePaths. The tests compare the chunks that were fetched with
 * those that had to be. Hooks on the file system make chosen writes and opens fail, with counters
 * that live as long as the hook.
 */
#include "tests/support/TestInstall.h"

namespace Tarn::Testing {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;

class SeedingTest : public testing::Test {
protected:
    SeedingTest() { install.options.seeder.bundleSize = 4000; }

    // The path is cleared even when the run fails, so the next install.Run updates the install
    // instead of seeding.
    Maybe<void> Seed(const TestRelease& seeded, const std::string& path) {
        install.target.seedPath = path;
        Maybe<void> result = install.Run(seeded);
        install.target.seedPath.clear();
        return result;
    }

    // The order of declaration matters: release is published from files through cdn, and seed lies
    // in the directory that install owns.
    const FileTree files = {{"a", RandomBytes(15000, 1)}, {"b", RandomBytes(15000, 2)}};
    TestCdn cdn;
    const TestRelease release = cdn.Publish(files);
    TestInstall install;
    const std::string seed = install.directory / "seed";
};

TEST_F(SeedingTest, AnUpdateFromTheSeedNeedsNoBundleFromTheCdn) {
    const FileTree old = {{"a", files.at("a")}};
    ASSERT_OK(install.Run(cdn.Publish(old)));
    // The install holds only "a", so seeding can take those chunks from disk and has to fetch just
    // the rest.
    const ChunkIds lacking = ChunkIdsOf(release, install.RecordedChunks());

    ASSERT_OK(Seed(release, seed));
    EXPECT_EQ(install.FetchedChunks(release), lacking);
    EXPECT_TRUE(install.Holds(old));
    EXPECT_EQ(install.progress.back().progress, 100);
    const FileTree bundles = ReadTree(seed);
    EXPECT_GE(bundles.size(), 4u);
    for (const auto& [name, bytes] : bundles) EXPECT_LT(bytes.size(), 4000 + 1100u);

    ASSERT_OK(Seed(release, seed));
    EXPECT_THAT(install.log.Texts(), Contains("Product seed at " + seed + " is up-to-date"));

    install.target.seedSourcePaths = {seed};
    ASSERT_OK(install.Run(release));
    EXPECT_TRUE(install.Holds(files));
    EXPECT_THAT(install.Requests(), IsEmpty());
    EXPECT_THAT(install.log.Events("seed_downloader.seeded_read_completed"), SizeIs(bundles.size()));
    EXPECT_EQ(install.progress.back().progress, 100);
}

TEST_F(SeedingTest, OnlyAFewBundlesAreRequestedAheadOfTheWriterAndAFailedRunIsTakenUp) {
    // One byte is less than any chunk, so each chunk gets a bundle of its own and bundles can be
    // counted as chunks.
    install.options.seeder.bundleSize = 1;
    install.fileSystem.SetHook(
        [writes = 0](std::string_view operation, const std::string& path) mutable -> Maybe<void> {
            // Only writes to bundles reach the counter. The third fails and later ones pass, so
            // two chunks are in the seed when the first run ends, and the second run fetches all
            // but those two.
            if (operation != "WriteAt" || !path.ends_with(".bundle") || ++writes != 3) return kSuccess;
            return Failure(FailureCode::NoDiskSpace, "Full");
        });
    EXPECT_FAILS(Seed(release, seed), FailureCode::NoDiskSpace, "Error writing bundle");
    EXPECT_LE(install.FetchedChunks(release).size(), 6u);

    ASSERT_OK(Seed(release, seed));
    EXPECT_EQ(install.FetchedChunks(release).size(), ChunkIdsOf(release).size() - 2);
    EXPECT_EQ(ReadTree(seed).size(), ChunkIdsOf(release).size());
}

TEST_F(SeedingTest, WhatASeedCannotDeliverComesFromTheCdn) {
    ASSERT_OK(Seed(release, seed));
    FileTree bundles = ReadTree(seed);
    auto bundle = bundles.begin();
    (bundle++)->second[20] ^= 1;    // one damaged chunk
    (bundle++)->second.pop_back();  // no footer
    const std::string unreadable = bundle->first;
    bundles["notes.txt"] = bundles["xyz.bundle"] = RandomBytes(100, 3);
    WriteTree(seed, bundles);
    install.fileSystem.SetHook(
        [&, opens = 0](std::string_view operation, const std::string& path) mutable -> Maybe<void> {
            // The first open, the scan's, succeeds and each later one fails, so the loss shows
            // only when a chunk is read.
            if (operation != "OpenForRead" || !path.ends_with(unreadable) || ++opens == 1) return kSuccess;
            return Failure(FailureCode::FileLocked, "Locked after the scan");
        });

    install.target.seedSourcePaths = {seed, install.directory / "absent"};
    ASSERT_OK(install.Run(release));
    EXPECT_TRUE(install.Holds(files));
    EXPECT_LT(install.FetchedChunks(release).size(), ChunkIdsOf(release).size() / 2);
    EXPECT_THAT(install.log.Texts(), Contains(HasSubstr("Error reading bundle")).Times(1));
    EXPECT_THAT(install.log.Events("seed_downloader.chunk_download_retried"), testing::Not(IsEmpty()));
}

TEST_F(SeedingTest, TheLastSourceIsAskedFirstAndFallsBackFromItsWorkerThreads) {
    const std::string damaged = install.directory / "damaged";
    install.options.seeder.bundleSize = 1;
    ASSERT_OK(Seed(release, seed));
    FileTree bundles = ReadTree(seed);
    for (auto& [name, bytes] : bundles) bytes[0] ^= 1;
    WriteTree(damaged, bundles);
    // "damaged" is listed last and asked first. Each chunk read from it is bad and is then asked
    // of "seed", which makes the two completed reads per bundle that are counted below.
    install.target.seedSourcePaths = {seed, damaged};

    // This run ends while those threads are still at work.
    install.fileSystem.FailOn("OpenForWrite", "/a", FailureCode::FileLocked);
    EXPECT_FAILS(install.Run(release), FailureCode::FileLocked);

    // Many chunks fall back to "seed", yet its directory must be listed only once.
    int scans = 0;
    install.fileSystem.SetHook([&](std::string_view operation, const std::string& path) -> Maybe<void> {
        scans += operation == "ListDirectory" && path == seed;
        return kSuccess;
    });
    ASSERT_OK(install.Run(release));
    EXPECT_TRUE(install.Holds(files));
    EXPECT_THAT(install.Requests(), IsEmpty());
    EXPECT_EQ(scans, 1);
    EXPECT_THAT(install.log.Events("seed_downloader.seeded_read_completed"), SizeIs(2 * bundles.size()));
}

}  // namespace
}  // namespace Tarn::Testing
