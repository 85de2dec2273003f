// Assertions on Maybe results, which print the failure when they don't hold.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

#include "core/Maybe.h"

namespace Tarn {

inline void PrintTo(FailureCode code, std::ostream* out) { *out << FailureCodeName(code); }

namespace StructuredLogging {
inline void PrintTo(const Field& field, std::ostream* out) {
    *out << field.ToString() << " (tag " << static_cast<int>(field.GetTag()) << ")";
}
}  // namespace StructuredLogging

namespace Testing {

inline std::string Describe(const Failure& failure) {
    return CheckedFormat("%1 \"%2\"", FailureCodeName(failure.GetCode()), failure.Message());
}

template <class T>
testing::AssertionResult Succeeded(const Maybe<T>& result) {
    if (result.Ok()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "failed with " << Describe(result.GetFailure());
}

template <class T>
testing::AssertionResult FailedWith(const Maybe<T>& result, FailureCode code, std::string_view messagePart = "") {
    if (result.Ok()) return testing::AssertionFailure() << "succeeded";
    const Failure& failure = result.GetFailure();
    if (failure.GetCode() == code && failure.Message().find(messagePart) != std::string_view::npos) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "failed with " << Describe(failure);
}

}  // namespace Testing
}  // namespace Tarn

#define EXPECT_OK(result) EXPECT_TRUE(::Tarn::Testing::Succeeded(result))
#define ASSERT_OK(result) ASSERT_TRUE(::Tarn::Testing::Succeeded(result))

// EXPECT_FAILS(result, FailureCode::CorruptData [, "part of the message"])
#define EXPECT_FAILS(...) EXPECT_TRUE(::Tarn::Testing::FailedWith(__VA_ARGS__))

// ASSERT_OK_AND_ASSIGN(auto manifest, LoadManifest(…));
#define ASSERT_OK_AND_ASSIGN(variable, expression) \
    ASSERT_OK_AND_ASSIGN_(TARN_JOIN(result, __COUNTER__), variable, expression)
#define ASSERT_OK_AND_ASSIGN_(result, variable, expression) \
    auto result = (expression);                             \
    ASSERT_OK(result) << #expression;                       \
    variable = *std::move(result)
