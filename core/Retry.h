#pragma once

#include <cstdint>
#include <type_traits>

#include "core/CancellationToken.h"
#include "core/Maybe.h"

namespace Tarn {

struct RetryPolicy {
    int32_t maxAttempts = 3;  // retries after the first run; negative for no limit
    double baseDelaySeconds = 0.5;
    double maxDelaySeconds = 3.0;

    bool AllowsRetry(int64_t retriesSoFar) const { return maxAttempts < 0 || retriesSoFar < maxAttempts; }
    // The base delay, doubled for every earlier retry, up to the maximum.
    double DelaySeconds(int64_t retriesSoFar) const;
};

// Sleeps in steps of 100 ms until the time has passed. Fails with Cancelled when the token is set, also for no time.
Maybe<void> SleepUnlessCancelled(double seconds, const CancellationToken* token);

// Runs an operation that returns a Maybe until it succeeds, fails with Cancelled or has used up its retries, and
// returns its last result. Blocks between the runs; a cancellation seen there gives Cancelled.
template <class Operation>
std::invoke_result_t<Operation&> RetryWithBackoff(const RetryPolicy& policy, const CancellationToken* token,
                                                  Operation&& operation) {
    for (int64_t retries = 0;; ++retries) {
        auto result = operation();
        if (result.Ok() || IsCancelled(result.GetFailure()) || !policy.AllowsRetry(retries)) return result;
        TARN_TRY(SleepUnlessCancelled(policy.DelaySeconds(retries), token));
    }
}

}  // namespace Tarn
