#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/Failure.h"

namespace Tarn {

// The result of a fallible operation: a value or a failure. Test it before reading either.
template <class Error, class T>
class [[nodiscard]] MaybeType {
public:
    using ValueType = T;

    // Holds the empty failure. Explicit, so that "return {}" cannot be mistaken for an empty value.
    explicit MaybeType() = default;
    MaybeType(Error failure) : state_(std::in_place_index<0>, std::move(failure)) {}
    MaybeType(T&& value) : state_(std::in_place_index<1>, std::move(value)) {}
    template <class U, class Bare = std::remove_cvref_t<U>,
              class = std::enable_if_t<!std::is_same_v<Bare, MaybeType> && !std::is_same_v<Bare, Error>>,
              class = std::enable_if_t<std::is_convertible_v<U, T>>>
    MaybeType(U&& value) : state_(std::in_place_index<1>, std::forward<U>(value)) {}

    // Whether it holds a value, whatever that value is.
    bool Ok() const { return state_.index() == 1; }
    explicit operator bool() const { return Ok(); }

    T& operator*() & { return std::get<1>(state_); }
    const T& operator*() const& { return std::get<1>(state_); }
    T&& operator*() && { return std::get<1>(std::move(state_)); }
    T* operator->() { return &**this; }
    const T* operator->() const { return &**this; }

    T ValueOr(T fallback = T()) const& { return Ok() ? **this : std::move(fallback); }
    T ValueOr(T fallback = T()) && { return Ok() ? std::move(**this) : std::move(fallback); }

    Error& GetFailure() & { return std::get<0>(state_); }
    const Error& GetFailure() const& { return std::get<0>(state_); }
    Error&& GetFailure() && { return std::get<0>(std::move(state_)); }

private:
    std::variant<Error, T> state_;
};

struct Success {};
// What a Maybe<void> function returns when all went well.
inline constexpr Success kSuccess;

template <class Error>
class [[nodiscard]] MaybeType<Error, void> {
public:
    using ValueType = void;

    explicit MaybeType() : failure_(std::in_place) {}
    MaybeType(Error failure) : failure_(std::move(failure)) {}
    MaybeType(Success) {}

    bool Ok() const { return !failure_; }
    explicit operator bool() const { return Ok(); }

    Error& GetFailure() & { return failure_.value(); }
    const Error& GetFailure() const& { return failure_.value(); }
    Error&& GetFailure() && { return std::move(failure_).value(); }

private:
    std::optional<Error> failure_;
};

template <class T>
using Maybe = MaybeType<Failure, T>;

}  // namespace Tarn

// TARN_TRY(result [, context template, values...]) returns the result's failure, with the context in front.
//   TARN_TRY(file.Write(offset, bytes), "Error writing file {path}", path);
#define TARN_TRY(expression, ...)                                   \
    do {                                                            \
        auto tarnResult = (expression);                             \
        TARN_RETURN_FAILURE_(tarnResult __VA_OPT__(, ) __VA_ARGS__) \
    } while (false)

// TARN_ASSIGN(variable, result [, context template, values...]) does the same, and otherwise moves the value out.
//   TARN_ASSIGN(const uint64_t size, ParseUnsignedInteger(text, 10), "Invalid length {length}", text);
#define TARN_ASSIGN(variable, expression, ...) \
    TARN_ASSIGN_(TARN_JOIN(tarnResult, __COUNTER__), variable, expression __VA_OPT__(, ) __VA_ARGS__)

#define TARN_ASSIGN_(result, variable, expression, ...)     \
    auto result = (expression);                             \
    TARN_RETURN_FAILURE_(result __VA_OPT__(, ) __VA_ARGS__) \
    variable = *std::move(result)

#define TARN_RETURN_FAILURE_(result, ...)                                        \
    if (!result.Ok()) {                                                          \
        __VA_OPT__(::Tarn::AddFailureContext(result.GetFailure(), __VA_ARGS__);) \
        return std::move(result).GetFailure();                                   \
    }

#define TARN_JOIN(a, b) TARN_JOIN_(a, b)
#define TARN_JOIN_(a, b) a##b
