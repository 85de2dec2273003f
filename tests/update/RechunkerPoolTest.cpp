#include "update/chunking/RechunkerPool.h"

#include "data/PatchDiskFileSystem.h"
#include "data/PathId.h"
#include "tests/support/Assertions.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestContainers.h"
#include "tests/support/TestData.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

constexpr ChunkingParameters kParameters = {3, 64, 256, 1024};

class RechunkerPoolTest : public testing::Test {
protected:
    Maybe<std::vector<ChunkRecord>> Rechunk(const std::string& path, uint8_t format = kPlainFormat,
                                            const ChunkingParameters& parameters = kParameters) {
        return pool_.CheckChunkingParameters(path, parameters, format, "").Wait();
    }

    TempDirectory install_;
    PatchDiskFileSystem fs_;
    LogRecorder log_;
    RechunkerPool pool_{{.workerCount = 3}, log_.GetLogger(), install_.Path(), fs_};
};

TEST_F(RechunkerPoolTest, CutsManyFilesAtOnceWithTheirFormatAndKey) {
    const std::string key(32, 'k');
    FileTree files;
    for (int i = 0; i < 12; ++i) {
        files["dir/" + std::to_string(i)] = MakePak({RandomBytes(900, i), RandomBytes(100 * i, 99)}, {.key = key});
    }
    WriteTree(install_.Path(), files);

    std::map<std::string, RechunkResult> results;
    for (const auto& [path, _] : files) {
        results[path] = pool_.CheckChunkingParameters(path, kParameters, kPakFormat, key);
    }
    for (const auto& [path, contents] : files) {
        ASSERT_OK_AND_ASSIGN(auto expected, ChunkBytes(contents, kPakFormat, kParameters, key));
        for (ChunkRecord& chunk : expected) chunk.pathId = PathIdHash(path);
        EXPECT_EQ(results[path].Wait().ValueOr(), expected) << path;
    }
}

TEST_F(RechunkerPoolTest, ReportsEachChunkAndEachFileThatIsNotEmpty) {
    WriteTree(install_.Path(), {{"empty", ""}, {"abc", "abc"}});
    ASSERT_OK_AND_ASSIGN(const auto none, Rechunk("empty", kPeFormat));
    EXPECT_TRUE(none.empty());
    ASSERT_OK(Rechunk("abc"));

    EXPECT_THAT(log_.Texts(),
                testing::ElementsAre("Found 3-byte chunk 3D4EDA0AB8CF0D24 at offset 0 of file 44BC2CF5AD770999",
                                     "Found 1 chunks in file abc with id 44BC2CF5AD770999"));
    const auto chunk = log_.Events("rechunker.chunk_found").at(0);
    EXPECT_EQ(chunk.Get<uint64_t>("size"), 3U);
    EXPECT_EQ(GetVerbosity(chunk.fields), 2);
    EXPECT_EQ(GetVerbosity(log_.Events("rechunker.file_chunking_completed").at(0).fields), 1);
}

TEST_F(RechunkerPoolTest, ChecksTheParameters) {
    WriteTestFile(install_ / "file", "contents");
    EXPECT_OK(Rechunk("file", kPlainFormat, {1, 32, 32, 32}));
    EXPECT_OK(Rechunk("file", kPlainFormat, {3, 32, 8 * kMiB, 8 * kMiB}));

    const std::pair<ChunkingParameters, const char*> cases[] = {
        {{0, 0, 0, 0}, "Invalid chunking version 0"},      {{4, 32, 32, 32}, "Invalid chunking version 4"},
        {{2, 31, 64, 128}, "Invalid chunking parameters"}, {{2, 64, 32, 128}, "Invalid chunking parameters"},
        {{2, 32, 64, 32}, "Invalid chunking parameters"},  {{2, 32, 64, 8 * kMiB + 1}, "Invalid chunking parameters"}};
    for (const auto& [parameters, message] : cases) {
        EXPECT_FAILS(Rechunk("file", kPlainFormat, parameters), FailureCode::InvalidArgument, message);
    }
}

TEST_F(RechunkerPoolTest, AFileThatFailsEndsOnlyItsOwnJob) {
    const std::string noRecords = Overwrite(MakePak({std::string(100, 'a')}), 108, 0);
    WriteTree(install_.Path(), {{"pak", noRecords}});

    EXPECT_FAILS(Rechunk("missing"), FailureCode::FileNotFound, "Error getting file size: ");
    EXPECT_FAILS(Rechunk("pak", kPeFormat), FailureCode::Unspecified, "Invalid PE DOS signature");
    EXPECT_FAILS(Rechunk("pak", kPakFormat), FailureCode::InvalidArgument, "Internal chunker error");
    EXPECT_OK(Rechunk("pak"));
}

TEST_F(RechunkerPoolTest, DestructionCancelsTheRunningJobAndTheQueuedOnes) {
    WriteTestFile(install_ / "file", "contents");
    const WaitableResult<void> started;
    // Empty chunks never reach the end of the file, so only a stop ends this one.
    const auto endless = [&](const ChunkingContext& context, uint64_t, uint64_t) -> Maybe<void> {
        started.SetValue();
        for (;; std::this_thread::yield()) TARN_TRY(context.chunkFound(1, 0, 0));
    };
    std::vector<RechunkResult> results;
    {
        RechunkerPool pool({.workerCount = 1, .registry = {{9, endless}}}, {}, install_.Path(), fs_);
        for (const uint8_t format : {9, 0, 0}) {
            results.push_back(pool.CheckChunkingParameters("file", kParameters, format, ""));
        }
        ASSERT_OK(started.Wait());
    }
    for (const RechunkResult& result : results) {
        ASSERT_TRUE(result.IsReady());
        EXPECT_FAILS(result.Wait(), FailureCode::Cancelled);
    }
}

}  // namespace
}  // namespace Tarn::Testing
