#include "tools/console/StopRequests.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "tools/console/Console.h"

namespace Tarn {
namespace {

using Clock = std::chrono::steady_clock;

// When the first request came, in the clock's ticks; 0 until one has come.
std::atomic<int64_t> firstRequest = 0;

}  // namespace

bool StopRequested() { return firstRequest != 0; }

bool NoteStopRequest(bool fromCtrlC) {
    const int64_t now = std::max<int64_t>(Clock::now().time_since_epoch().count(), 1);
    int64_t first = 0;
    if (firstRequest.compare_exchange_strong(first, now)) return false;
    return fromCtrlC && Clock::duration(now - first) >= kStopRequestsApart;
}

}  // namespace Tarn
