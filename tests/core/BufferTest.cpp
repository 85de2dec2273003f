/*
 * Checks where a BufferPool places buffers and how long their bytes last, by comparing addresses
 * and contents.
 */
#include "core/Buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>

namespace Tarn {
namespace {

Buffer Filled(BufferPool& pool, size_t size, char byte) {
    Buffer buffer = pool.Allocate(size);
    std::fill_n(buffer.data(), size, byte);
    return buffer;
}

TEST(BufferPoolTest, LiveBuffersKeepTheirBytesEvenPastThePool) {
    // Declared outside the pool's scope, so the buffers outlive the pool before they are compared.
    std::deque<Buffer> kept;
    std::deque<Buffer> expected;
    {
        BufferPool pool(100);
        for (size_t size = 0; size <= 120; ++size) {
            // This buffer is dropped at once. Its dashes would show up in a kept buffer if the two
            // shared space.
            Filled(pool, size, '-');
            kept.push_back(Filled(pool, size, static_cast<char>(size)));
            expected.emplace_back(std::string(size, static_cast<char>(size)));
        }
    }
    EXPECT_TRUE(kept == expected);
}

TEST(BufferPoolTest, AStreamStaysWithinTheBlocksOfItsWindow) {
    BufferPool pool(100);
    std::deque<Buffer> window;
    std::set<const char*> places;
    std::deque<std::string> otherAllocations;  // these would take the place of a block that had been freed
    for (int i = 0; i < 1000; ++i) {
        places.insert(window.emplace_back(pool.Allocate(50)).data());
        if (window.size() > 4) window.pop_front();
        otherAllocations.emplace_back(99, ' ');
    }
    // Five buffers are alive at the peak, before the pop. At two per block of 100 they span three
    // blocks, hence six addresses.
    EXPECT_EQ(places.size(), 6u);
}

TEST(BufferPoolTest, ABlockOfItsOwnServesTheNextBufferOfAboutItsSize) {
    BufferPool pool;
    // The temporary ends with this statement, which frees its block for the next request.
    const char* first = pool.AllocateBlock(2'300'000).data();
    Buffer similar = pool.AllocateBlock(2'250'000);
    EXPECT_EQ(similar.data(), first);
    EXPECT_NE(pool.AllocateBlock(2'250'000).data(), first);  // while the first is taken

    similar = {};
    Buffer larger = pool.AllocateBlock(2'600'000);
    EXPECT_NE(larger.data(), first);

    // A part keeps the whole block.
    Buffer whole = pool.AllocateBlock(10);
    std::copy_n("0123456789", 10, whole.data());
    const Buffer part = whole.Part(4, 3);
    // The part is now the block's sole holder.
    whole = {};
    EXPECT_EQ(part.View(), "456");
}

}  // namespace
}  // namespace Tarn
