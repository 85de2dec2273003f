#pragma once

#include <atomic>
#include <chrono>

#include "core/Maybe.h"

namespace Tarn {

// How long a blocked thread may take to notice a cancellation.
inline constexpr std::chrono::milliseconds kCancellationPollInterval{100};

// Lets any thread ask long work to stop. The work takes a pointer to a const token, null when it cannot be cancelled.
// Cancelling wakes nobody: the work looks at the token at its own points.
class CancellationToken {
public:
    // Returns whether it was cancelled already. There is no way back.
    bool Cancel() { return cancelled_.exchange(true); }
    bool IsCancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_ = false;
};

inline bool IsCancelled(const CancellationToken* token) { return token && token->IsCancelled(); }

// Fails with Cancelled once the token is set: TARN_TRY(CheckCancelled(token));
inline Maybe<void> CheckCancelled(const CancellationToken* token) {
    if (IsCancelled(token)) return MakeCancelledFailure();
    return kSuccess;
}

}  // namespace Tarn
