/*
 * Pins the chunk and path hashes to fixed results, so that a changed result for the same bytes is
 * noticed.
 */
#include <gtest/gtest.h>

#include "data/ChunkId.h"
#include "data/PathId.h"

namespace Tarn::Testing {
namespace {

TEST(ChunkId, KnownAnswers) {
    EXPECT_EQ(ChunkIdHash("abc", 1), 0xBA7A6193A135AFDD);
    EXPECT_EQ(ChunkIdHash("abc", 2), 0xEACF018FBF1678BA);
    EXPECT_EQ(ChunkIdHash("abc", 3), 0x3D4EDA0AB8CF0D24U);
    EXPECT_EQ(ChunkIdHash({}, 1), 0xBDB8EF7E35E183CF);
    EXPECT_EQ(ChunkIdHash({}, 2), 0x141CFC9842C4B0E3U);
    // A type other than 1, 2 and 3 gives zero instead of a failure.
    for (const uint8_t unknownType : {0, 4, 255}) EXPECT_EQ(ChunkIdHash("abc", unknownType), 0U);
}

TEST(PathId, KnownAnswer) { EXPECT_EQ(PathIdHash("abc"), 0x44BC2CF5AD770999U); }

}  // namespace
}  // namespace Tarn::Testing
