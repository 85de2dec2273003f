#pragma once

#include <functional>

#include "core/windows/Win32.h"
#include "download/Lookups.h"

namespace Tarn {

// Waits for the event of an asynchronous query. A query that is given up is cancelled and then waited for all the same:
// until its event is set, the system may write to the caller's variables.
inline Maybe<void> AwaitOverlapped(HANDLE done, const CancellationToken* token, const std::function<void()>& cancel) {
    Maybe<void> waited = AwaitQuery(token, [&](std::chrono::milliseconds wait) {
        return WaitForSingleObjectEx(done, static_cast<DWORD>(wait.count()), TRUE) == WAIT_OBJECT_0;
    });
    if (!waited) {
        cancel();
        WaitForSingleObject(done, INFINITE);
    }
    return waited;
}

}  // namespace Tarn
