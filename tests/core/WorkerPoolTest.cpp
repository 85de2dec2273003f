/*
 * Tests how a thread count is resolved and how the pool spreads, runs and abandons jobs. The pool
 * tests make the jobs themselves wait for a condition, so that the overlap they need is forced and
 * not left to timing. What the jobs record is read after WaitUntilIdle, when none is running.
 */
#include "core/WorkerPool.h"

#include <atomic>
#include <map>

#include "core/WaitableResult.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestData.h"

namespace Tarn {
namespace {

using testing::ElementsAre;
using Testing::Eventually;

TEST(ThreadCount, IsFixedOrFollowsTheHardwareButNeverZero) {
    const struct {
        // The first number is a fixed count and wins even over the second, which caps the
        // hardware's count: {9, 8} gives 9, but {0, 8} on 16 gives 8.
        ThreadCount count;
        uint32_t hardware, expected;
    } cases[] = {{{0, 8}, 4, 4}, {{0, 8}, 16, 8}, {{3, 8}, 1, 3}, {{9, 8}, 16, 9}, {{0, 8}, 0, 1}, {{0, 0}, 4, 1}};
    for (const auto& [count, hardware, expected] : cases) EXPECT_EQ(count.Resolve(hardware), expected);
}

TEST(WorkerPool, HandsOutBatchesThatRunAtTheSameTime) {
    std::mutex mutex;
    std::map<uint32_t, std::vector<uint64_t>> jobsByThread;
    const auto bothHaveBegun = [&] {
        const std::lock_guard lock(mutex);
        return jobsByThread.size() == 2;
    };
    const auto run = [&](uint64_t size, uint32_t thread) {
        std::unique_lock lock(mutex);
        jobsByThread[thread].push_back(size);
        // bothHaveBegun takes the same mutex, so waiting with it held would deadlock.
        lock.unlock();
        EXPECT_TRUE(Eventually(bothHaveBegun));
    };
    WorkerPool<uint64_t> pool({.threads = 2, .run = run, .sizeOf = [](uint64_t size) { return size; }});

    pool.WaitUntilIdle();
    // After two jobs the first batch is one byte short of 1 MiB, so the 7 still joins it. The last
    // job goes to the other thread.
    pool.Submit({1, kMiB - 2, 7, 3 * kMiB});
    pool.WaitUntilIdle();
    EXPECT_THAT((std::vector{jobsByThread[0], jobsByThread[1]}),
                testing::UnorderedElementsAre(ElementsAre(1, kMiB - 2, 7), ElementsAre(3 * kMiB)));
}

TEST(WorkerPool, StopFinishesTheRunningJobAndAbandonsTheRest) {
    WaitableResult<void> begun;
    std::vector<int> finished, abandoned;
    const CancellationToken* stopping = nullptr;
    const auto run = [&](int job, uint32_t) {
        begun.SetValue();
        if (Eventually([&] { return stopping->IsCancelled(); })) finished.push_back(job);
    };
    WorkerPool<int> pool({.run = run, .abandon = [&](int job) { abandoned.push_back(job); }});
    // Set before the first Submit, because run dereferences it.
    stopping = pool.StopToken();

    pool.Submit({1, 2, 3});
    ASSERT_OK(begun.Wait());
    pool.Stop();
    pool.Submit(4);
    pool.WaitUntilIdle();
    EXPECT_THAT(finished, ElementsAre(1));
    EXPECT_THAT(abandoned, ElementsAre(2, 3, 4));
}

}  // namespace
}  // namespace Tarn
