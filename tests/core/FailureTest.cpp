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

// A deep path in each context used to push the reason at the end past the bound, where it was cut off.
TEST(Failure, ALongMessageLosesItsMiddleAndKeepsItsReason) {
    const std::string path = "/" + std::string(3000, 'a') + "\xC3\xA9" + std::string(3000, 'b');
    Failure failure = Failure::FromText("Error code 36: File name too long");
    AddFailureContext(failure, "Error opening target file {path}", path);
    AddFailureContext(failure, "Error processing file {path}", path);
    const std::string_view message = failure.Message();
    EXPECT_EQ(message.size(), kMaxFormattedLength);
    EXPECT_TRUE(message.starts_with("Error processing file /aaa")) << message.substr(0, 40);
    EXPECT_TRUE(message.ends_with(": Error code 36: File name too long")) << message.substr(message.size() - 40);
    EXPECT_NE(message.find("a...a"), std::string_view::npos);

    // Neither end takes part of a character: here the start would end in the middle of one, after ": " and the x.
    Failure split = Failure::FromText(std::string(2043, 'x') + "\xC3\xA9" + std::string(5000, 'y'));
    const std::string_view cut = PrefixFailureMessage(split, "").Message();
    EXPECT_EQ(cut.size(), kMaxFormattedLength - 1);
    EXPECT_EQ(cut.find('\xC3'), std::string_view::npos);
    EXPECT_NE(cut.find("x...y"), std::string_view::npos);

    // Bytes that are no UTF-8 cost either end at most a character's length: a run of them that looks like the inside
    // of one character took the whole start, up to the context, and the whole reason.
    Failure garbled = Failure::FromText(std::string(9000, '\x80') + ": the reason");
    const std::string_view kept = PrefixFailureMessage(garbled, "ctx").Message();
    EXPECT_GE(kept.size(), kMaxFormattedLength - 6);
    EXPECT_TRUE(kept.starts_with("ctx: \x80\x80")) << kept.substr(0, 10);
    EXPECT_TRUE(kept.ends_with("\x80: the reason"));
}

TEST(Failure, FromTheSystemFallsBackOnAFixedText) {
    EXPECT_NE(SystemErrorText(5), "Failed to get error text");
    EXPECT_EQ(SystemErrorText(987654), "Failed to get error text");
    EXPECT_EQ(FailureFromErrorCode(987654, "").GetCode(), FailureCode::Unspecified);
}

}  // namespace
}  // namespace Tarn
