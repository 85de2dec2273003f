/*
 * Exercises retries with backoff and results handed from one thread to another. The retry tests
 * pass closures that fail on purpose and count or signal their runs. The cancellation test joins
 * both halves: a WaitableResult tells a second thread that an attempt has begun, so the cancel
 * can't come before the first run.
 */
#include <thread>

#include "core/Retry.h"
#include "core/WaitableResult.h"
#include "tests/support/Assertions.h"

namespace Tarn {
namespace {

TEST(Retry, DelaysDoubleUpToTheMaximum) {
    const RetryPolicy policy;
    EXPECT_EQ(policy.DelaySeconds(0), 0.5);
    EXPECT_EQ(policy.DelaySeconds(2), 2.0);
    // The third doubling would give 4.0, so the maximum of 3.0 applies. INT64_MAX below must reach
    // the same cap without overflowing.
    EXPECT_EQ(policy.DelaySeconds(3), 3.0);
    EXPECT_EQ(policy.DelaySeconds(INT64_MAX), 3.0);
}

TEST(Retry, RunsUntilSuccessCancellationOrTheLimit) {
    struct Case {
        int32_t maxAttempts;
        FailureCode code;
        int runs;
    };
    constexpr int kFirstGoodRun = 10;
    // The limit counts retries after the first run, so 3 gives 4 runs. -1 sets no limit, yet
    // Cancelled still ends after one.
    for (const Case& c : {Case{0, FailureCode::FileLocked, 1}, Case{3, FailureCode::FileLocked, 4},
                          Case{-1, FailureCode::FileLocked, kFirstGoodRun}, Case{-1, FailureCode::Cancelled, 1}}) {
        int runs = 0;
        const auto result = RetryWithBackoff({c.maxAttempts, 0, 0}, nullptr, [&]() -> Maybe<int> {
            if (++runs < kFirstGoodRun) return Failure(c.code, "Not yet");
            return runs;
        });
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(result.Ok(), runs == kFirstGoodRun);
    }
}

TEST(Retry, CancellingEndsUnlimitedRetriesWhateverTheDelay) {
    // Unless cancelling interrupts the sleep, the second delay would hold the test for an hour.
    for (const double delay : {0.0, 3600.0}) {
        CancellationToken token;
        const WaitableResult<void> started;
        const std::jthread canceller([&] {
            EXPECT_OK(started.Wait());
            token.Cancel();
        });
        const auto fail = [&]() -> Maybe<void> {
            started.SetValue();
            return Failure("Never works");
        };
        EXPECT_FAILS(RetryWithBackoff({-1, delay, delay}, &token, fail), FailureCode::Cancelled);
    }
}

TEST(WaitableResult, CarriesTheFirstResultAcrossThreads) {
    const WaitableResult<std::unique_ptr<int>> result;
    EXPECT_FALSE(result.IsReady());
    // The lambda holds a copy, so both copies must share one state. The failure set after the
    // value is ignored.
    std::jthread([result] {
        result.SetValue(std::make_unique<int>(7));
        result.SetFailure(MakeCancelledFailure());
    }).join();
    ASSERT_OK_AND_ASSIGN(const auto value, result.Wait());
    EXPECT_EQ(*value, 7);
}

TEST(WaitableResult, AWaitCanBeCancelled) {
    CancellationToken token;
    token.Cancel();
    EXPECT_FAILS(WaitableResult<int>().Wait(&token), FailureCode::Cancelled);
}

TEST(WaitableResult, ContinuationsChain) {
    const WaitableResult<std::string> inner;
    // The move-only capture requires Then to take callables that can't be copied.
    const auto chained = MakeReadyResult<int>(1).Then([&, owned = std::make_unique<int>(1)](Maybe<int> first) {
        EXPECT_EQ(first.ValueOr(), *owned);
        return inner;
    });
    const auto done =
        chained.Then([](const Maybe<std::string>& last) { EXPECT_FAILS(last, FailureCode::NoDiskSpace); });
    EXPECT_FALSE(done.IsReady());
    inner.SetFailure(Failure(FailureCode::NoDiskSpace, "Full"));
    EXPECT_TRUE(done.IsReady());
}

}  // namespace
}  // namespace Tarn
