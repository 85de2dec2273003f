#include <memory>

#include "core/Maybe.h"
#include "core/SystemError.h"
#include "tests/support/Assertions.h"

namespace Tarn {
namespace {

using testing::Pair;
using testing::UnorderedElementsAre;

TEST(Failure, MirrorsItsCodeInAField) {
    Failure failure = MakeFailure(FailureCode::CorruptData, "Too large at {size} bytes", 7u);
    EXPECT_EQ(failure.Message(), "Too large at 7 bytes");
    EXPECT_THAT(failure.GetFields(), UnorderedElementsAre(Pair("size", 7u), Pair("failureCode_int", 10)));
    EXPECT_THAT(failure.WithCode(FailureCode::Unspecified).GetFields(), UnorderedElementsAre(Pair("size", 7u)));

    EXPECT_STREQ(FailureCodeName(FailureCode::InvalidArgument), "InvalidArgument");
    EXPECT_STREQ(FailureCodeName(static_cast<FailureCode>(14)), "Unknown");
}

TEST(Failure, OnlyTheEmptyOneIsNotSet) {
    EXPECT_FALSE(Maybe<int>().GetFailure().IsSet());
    EXPECT_TRUE(Failure::FromText("").IsSet());
}

TEST(Failure, TravelsUpWithContextInFront) {
    const auto read = [](bool works) -> Maybe<std::unique_ptr<int>> {
        if (works) return std::make_unique<int>(1);
        return MakeFailure(FailureCode::FileLocked, "Locked {path}", "inner");
    };
    const auto load = [&](bool works) -> Maybe<int> {
        TARN_ASSIGN(const auto value, read(works), "Error reading part {index}", 3);
        return *value;
    };
    const auto run = [&](bool works) -> Maybe<void> {
        TARN_TRY(load(works), "Error loading {path}", "outer");
        return kSuccess;
    };
    EXPECT_OK(run(true));
    EXPECT_EQ(load(false).ValueOr(9), 9);

    const Failure failure = run(false).GetFailure();
    EXPECT_EQ(failure.Message(), "Error loading outer: Error reading part 3: Locked inner");
    EXPECT_THAT(failure.GetFields(),
                UnorderedElementsAre(Pair("path", "outer"), Pair("index", 3), Pair("failureCode_int", 12)));
}

TEST(Failure, FromTheSystemFallsBackOnAFixedText) {
    EXPECT_NE(SystemErrorText(5), "Failed to get error text");
    EXPECT_EQ(SystemErrorText(987654), "Failed to get error text");
    EXPECT_EQ(FailureFromErrorCode(987654, "").GetCode(), FailureCode::Unspecified);
}

}  // namespace
}  // namespace Tarn
