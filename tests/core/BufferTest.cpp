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
    std::deque<Buffer> kept;
    std::deque<Buffer> expected;
    {
        BufferPool pool(100);
        for (size_t size = 0; size <= 120; ++size) {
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
    EXPECT_EQ(places.size(), 6u);
}

}  // namespace
}  // namespace Tarn
