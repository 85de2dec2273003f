/*
 * Tests the two pools that work on whole chunks, one that hashes them and one that decompresses
 * them and turns to a fallback for those it can't use. The fixture's Job pairs the ID and size of
 * one chunk with any compressed bytes, which is how a test makes a job whose content doesn't
 * match.
 */
#include <optional>

#include "download/chunks/ChunkDecompress.h"
#include "download/chunks/ChunkHasher.h"
#include "tests/download/TestChunks.h"
#include "tests/support/Assertions.h"

namespace Tarn::Testing {
namespace {

class ChunkPools : public testing::Test {
protected:
    ChunkDecompressJob Job(std::string compressed) const {
        return {manifest.get(), chunk.id, chunk.Entry().uncompressedSize, std::move(compressed)};
    }

    const std::unique_ptr<ReleaseManifest> manifest = ManifestOfBundles({});
    const TestChunk chunk{300'000, 1}, other{300'000, 2};
};

TEST_F(ChunkPools, TheHasherReportsTheFirstMismatch) {
    ChunkHasher hasher({.fixed = 1}, *manifest);
    EXPECT_OK(hasher.WaitForChunkHashing());
    hasher.Submit(std::vector<ChunkHashJob>(9, {chunk.id, chunk.data}));
    EXPECT_OK(hasher.WaitForChunkHashing());

    // The second and third jobs are both wrong. A single thread does the hashing, and the failure
    // names the ID computed from the second job's data, then the one expected.
    hasher.Submit({{chunk.id, chunk.data}, {chunk.id, other.data}, {other.id, chunk.data}});
    EXPECT_FAILS(hasher.WaitForChunkHashing(), FailureCode::CorruptData,
                 "Invalid chunk ID " + FormatId(other.id) + " for chunk " + FormatId(chunk.id));
}

TEST_F(ChunkPools, OnlyUnusableChunksAreAskedOfTheFallback) {
    ChunkDecompress pool({.fixed = 3}, [&](const ReleaseManifest* release, std::span<const uint64_t> ids, uint8_t) {
        EXPECT_THAT(std::vector(ids.begin(), ids.end()), testing::ElementsAre(chunk.id));
        return std::vector{release ? MakeReadyResult<Buffer>("fetched")
                                   : MakeReadyResult<Buffer>(Failure("No manifest"))};
    });
    // The second job decompresses to the right size but the wrong ID. The third has good bytes but
    // loses its manifest below, so it goes to the fallback too, whose failure becomes its result.
    std::vector<ChunkDecompressJob> jobs = {Job("damaged"), Job(other.compressed), Job(chunk.compressed)};
    jobs[2].manifest = nullptr;
    jobs.resize(15, Job(chunk.compressed));

    const std::vector<ChunkResult> results = pool.Submit(jobs);
    ASSERT_EQ(results.size(), jobs.size());
    EXPECT_EQ(results[0].Wait().ValueOr(), "fetched");
    EXPECT_EQ(results[1].Wait().ValueOr(), "fetched");
    EXPECT_FAILS(results[2].Wait(), FailureCode::Unspecified, "No manifest");
    for (size_t i = 3; i < results.size(); ++i) EXPECT_TRUE(results[i].Wait().ValueOr() == chunk.data);
}

TEST_F(ChunkPools, DestructionCancelsQueuedJobsAndPendingFetches) {
    WaitableResult<void> fetching;
    std::vector<ChunkResult> fetches;
    std::optional<ChunkDecompress> pool(std::in_place, ThreadCount{.fixed = 1}, [&](auto&&...) {
        fetching.SetValue();
        return std::vector{fetches.emplace_back()};
    });
    const std::vector<ChunkResult> results = pool->Submit(std::vector(40, Job(other.compressed)));
    ASSERT_OK(fetching.Wait());
    pool.reset();
    // The test's copy shares its state with the one the pool was given, so this sets a value that
    // the destroyed pool must no longer react to.
    fetches.front().SetValue("too late");
    for (const ChunkResult& result : results) {
        ASSERT_TRUE(result.IsReady());
        EXPECT_FAILS(result.Wait(), FailureCode::Cancelled);
    }
}

}  // namespace
}  // namespace Tarn::Testing
