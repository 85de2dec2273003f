#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "core/CancellationToken.h"
#include "core/Maybe.h"

namespace Tarn {

// A promise and its future in one shared handle; copies refer to the same result. Any thread may use it.
// It is completed once (later completions are ignored) and consumed once, by either Wait or Then.
template <class T>
class WaitableResult {
public:
    using ValueType = T;

    WaitableResult GetFuture() const { return *this; }

    void SetValue() const requires std::is_void_v<T> { SetResult(kSuccess); }
    template <class U = T>
    void SetValue(U&& value) const {
        SetResult(Maybe<T>(std::forward<U>(value)));
    }
    void SetFailure(Failure failure) const { SetResult(std::move(failure)); }

    void SetResult(Maybe<T> result) const {
        const std::shared_ptr<State> state = state_;  // the consumer may destroy this very handle
        std::unique_lock lock(state->mutex);
        if (state->ready) return;
        state->ready = true;
        const auto continuation = std::exchange(state->continuation, nullptr);
        if (continuation) {
            lock.unlock();
            continuation(std::move(result));
        } else {
            state->result = std::move(result);
            lock.unlock();
        }
        state->completed.notify_all();
    }

    // Blocks until the result is there, and moves it out.
    Maybe<T> Wait() const {
        std::unique_lock lock(state_->mutex);
        state_->completed.wait(lock, [&] { return state_->ready; });
        return std::move(state_->result);
    }

    // The same, but gives up with Cancelled when the token is set while the result is still not there.
    Maybe<T> Wait(const CancellationToken* token) const {
        while (!WaitFor(kCancellationPollInterval)) TARN_TRY(CheckCancelled(token));
        return Wait();
    }

    // Returns whether the result is there, after waiting at most that long. The result stays.
    bool WaitFor(std::chrono::nanoseconds duration) const {
        std::unique_lock lock(state_->mutex);
        if (duration <= duration.zero()) return state_->ready;
        return state_->completed.wait_for(lock, duration, [&] { return state_->ready; });
    }

    bool IsReady() const { return WaitFor({}); }

    // Hands the Maybe<T> to the continuation, with no lock held: on the completing thread, or at once when it is there.
    // A continuation that returns nothing gives a WaitableResult<void> that completes after it has run; one that
    // returns a WaitableResult<U> gives a WaitableResult<U> that completes with that one's result.
    template <class Continuation>
    auto Then(Continuation continuation) const {
        using Returned = std::invoke_result_t<Continuation&, Maybe<T>>;
        // Shared, because std::function needs a copyable target and a continuation may own what it captures.
        auto run = std::make_shared<Continuation>(std::move(continuation));
        std::conditional_t<std::is_void_v<Returned>, WaitableResult<void>, Returned> next;
        OnResult([run, next](Maybe<T> result) {
            if constexpr (std::is_void_v<Returned>) {
                (*run)(std::move(result));
                next.SetValue();
            } else {
                (*run)(std::move(result)).OnResult([next](auto inner) { next.SetResult(std::move(inner)); });
            }
        });
        return next;
    }

private:
    template <class>
    friend class WaitableResult;

    struct State {
        std::mutex mutex;
        std::condition_variable completed;
        Maybe<T> result = Failure();
        std::function<void(Maybe<T>)> continuation;
        bool ready = false;
    };

    void OnResult(std::function<void(Maybe<T>)> continuation) const {
        std::unique_lock lock(state_->mutex);
        if (!state_->ready) {
            state_->continuation = std::move(continuation);
            return;
        }
        Maybe<T> result = std::move(state_->result);
        lock.unlock();
        continuation(std::move(result));
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A result that is complete from the start.
template <class T>
WaitableResult<T> MakeReadyResult(std::type_identity_t<Maybe<T>> result) {
    WaitableResult<T> ready;
    ready.SetResult(std::move(result));
    return ready;
}

}  // namespace Tarn
