// Small owners for what C libraries and the operating system hand out.
#pragma once

#include <memory>
#include <utility>

namespace Tarn {

template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};

// Owned<FILE, fclose> is a unique_ptr that calls fclose.
template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

// Runs an action when the scope ends.
template <class Action>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() { action_(); }

private:
    Action action_;
};

}  // namespace Tarn
