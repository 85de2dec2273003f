/*
 * Cuts a real DLL, read from the directory of the test program, to check that the headers form a
 * chunk of their own and that the chunks reach the end of the file.
 */
#include "tests/support/Assertions.h"
#include "tests/support/TestContainers.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

TEST(PeChunker, CutsARealDllAfterItsHeaders) {
    const std::string dll = ReadTestFile(ProgramDirectory() + "/sample_module.dll");
    ASSERT_OK_AND_ASSIGN(const auto chunks, ChunkBytes(dll, kPeFormat, {2, 64, 256, 4096}));
    ASSERT_GT(chunks.size(), 2U);
    EXPECT_THAT(chunks[0].size, testing::AnyOf(1024U, 1536U));  // the headers, padded to the file alignment
    EXPECT_EQ(chunks[1].size, 4096U);
    EXPECT_EQ(chunks.back().offset + chunks.back().size, dll.size());
}

}  // namespace
}  // namespace Tarn::Testing
