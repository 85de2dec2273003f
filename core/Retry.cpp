#include "core/Retry.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/Clock.h"

namespace Tarn {

double RetryPolicy::DelaySeconds(int64_t retriesSoFar) const {
    constexpr int64_t kLargestExponent = 30;
    return std::min(std::ldexp(baseDelaySeconds, static_cast<int>(std::min(retriesSoFar, kLargestExponent))),
                    maxDelaySeconds);
}

Maybe<void> SleepUnlessCancelled(double seconds, const CancellationToken* token) {
    const SteadyTime deadline = SteadyNow() + FromSeconds(seconds);
    while (!IsCancelled(token) && SteadyNow() < deadline) std::this_thread::sleep_for(kCancellationPollInterval);
    return CheckCancelled(token);
}

}  // namespace Tarn
