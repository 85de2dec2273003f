#include "TarnPatching/Update/execute/ChunkCache.h"

#include "tests/support/Assertions.h"
#include "tests/support/HookedFileSystem.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

class ChunkCacheTest : public testing::Test {
protected:
    static void FillWithTenBytes(ChunkCache& cache) {
        ASSERT_OK(cache.AddChunk(1, "first"));
        ASSERT_OK(cache.AddChunk(1, "again"));
        ASSERT_OK(cache.AddChunk(2, "other"));
        std::string data(5, '\0');
        ASSERT_OK(cache.ReadChunk(2, data));
        EXPECT_EQ(data, "other");
        ASSERT_OK(cache.ReadChunk(1, data));
        EXPECT_EQ(data, "first");
        EXPECT_FAILS(cache.ReadChunk(3, data), FailureCode::CorruptData, "Chunk not found");
        data.resize(6);
        EXPECT_FAILS(cache.ReadChunk(1, data), FailureCode::CorruptData, "5 bytes instead of 6");
    }

    TempDirectory directory;
    const ChunkCacheOptions options = {.directory = directory.Path(), .capacity = 10};
    HookedFileSystem fileSystem;
    LogRecorder log;
};

TEST_F(ChunkCacheTest, KeepsChunksInAFileThatGoesWithIt) {
    {
        ChunkCache cache(options, log.GetLogger(), fileSystem);
        FillWithTenBytes(cache);
        EXPECT_OK(cache.AddChunk(3, "beyond the capacity"));

        fileSystem.FailOn("WriteAt", "", FailureCode::NoDiskSpace);
        EXPECT_FAILS(cache.AddChunk(4, "lost"), FailureCode::NoDiskSpace);
        EXPECT_FALSE(cache.Contains(4));
    }
    EXPECT_THAT(ReadTree(directory.Path()), testing::IsEmpty());
}

TEST_F(ChunkCacheTest, FallsBackToBoundedMemory) {
    fileSystem.FailOn("CreateTempFile", "", FailureCode::AccessDenied);
    ChunkCache cache(options, log.GetLogger(), fileSystem);
    EXPECT_THAT(log.Texts(), testing::ElementsAre("Error creating chunk cache file: Injected failure"));
    FillWithTenBytes(cache);
    EXPECT_FAILS(cache.AddChunk(3, "x"), FailureCode::Unspecified,
                 "In-memory chunk cache reached maximum size of 10 bytes");
}

}  // namespace
}  // namespace Tarn::Testing
