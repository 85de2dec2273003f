#include "sdk/binding/BindingValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/BindingValues.h"

namespace Tarn::Testing {
namespace {

using namespace std::string_literals;

BindingValue MakeEnum(int32_t number, uint32_t key) {
    BindingValue value;
    value.SetEnum({number, {key}});
    return value;
}

TEST(BindingValue, ReadingNeverChangesTheKindAndWritingDoes) {
    BindingValue value;
    value.ElementAt(3).SetBool(true);
    EXPECT_TRUE(value.FindField("x").FindElement(0).IsEmpty());
    EXPECT_TRUE(value.FindElement(4).IsEmpty());
    value.MakeCollection();
    EXPECT_EQ(Show(value), "[null, null, null, true]");

    for (const char* name : {"b", "\xC3\xA9", "a", "B", "ab", "b"}) value.GetOrAddField(name);
    EXPECT_EQ(Show(value), "{B: null, a: null, ab: null, b: null, \xC3\xA9: null}");
}

TEST(BindingValue, TextsAndNamesEndAtTheirFirstNulButBlobsDoNot) {
    BindingValue value;
    value.GetOrAddField("a\0b"s).SetString("c\0d"s);
    EXPECT_EQ(Show(value), "{a: 'c'}");
    EXPECT_EQ(value.FindField("a\0z"s).Count(), 1u);
    EXPECT_EQ(MakeBlobValue("c\0d"s).GetBlob(), "c\0d"s);
}

TEST(BindingValue, CopiesAreDeepAndMovesLeaveTheSourceEmpty) {
    BindingValue tree = Json(R"({"a": [1]})");
    const BindingValue copy = tree;
    const BindingValue moved = std::move(tree.GetOrAddField("a"));
    EXPECT_EQ(Show(tree), "{a: null}");
    EXPECT_EQ(Show(copy), "{a: [1u]}");
    EXPECT_EQ(Show(moved), "[1u]");
}

TEST(BindingValue, CanBeAssignedFromItsOwnContent) {
    const std::string text(40, 'x');
    BindingValue value = Json(R"({"a": {"b": [[")" + text + R"("]]}})");
    value = value.FindField("a");
    value = std::move(value.GetOrAddField("b"));
    value.AppendElement().SetBool(true);
    value.ElementAt(1) = value;
    EXPECT_EQ(Show(value), "[['" + text + "'], [['" + text + "'], true]]");

    value.SetString(value.FindElement(0).FindElement(0).GetString());
    value.GetOrAddField(value.GetString());
    EXPECT_EQ(Show(value), "{" + text + ": null}");
}

TEST(BindingValue, EqualityNeedsTheSameKindAndContent) {
    const auto distinct = [] {
        return std::vector{BindingValue(),      MakeBoolValue(true),  MakeSignedValue(1), MakeUnsignedValue(1),
                           MakeFloatValue(1),   MakeStringValue("1"), MakeBlobValue("1"), MakeBlobValue("2"),
                           MakeEnum(1, 7),      MakeEnum(1, 8),       Json("[1]"),        Json("[1, 1]"),
                           Json(R"({"a": 1})"), Json(R"({"b": 1})"),  Json(R"({"a": 2})")};
    };
    const std::vector<BindingValue> left = distinct();
    const std::vector<BindingValue> right = distinct();
    for (size_t i = 0; i < left.size(); ++i) {
        for (size_t j = 0; j < right.size(); ++j) EXPECT_EQ(left[i].Equals(right[j]), i == j) << i << ", " << j;
    }
    EXPECT_NE(MakeFloatValue(NAN), MakeFloatValue(NAN));
    EXPECT_EQ(MakeFloatValue(0.0), MakeFloatValue(-0.0));
}

TEST(BindingValue, TextAndCountOfEachKind) {
    const struct {
        BindingValue value;
        std::string text;
        size_t count;
    } cases[] = {
        {{}, "", 0},
        {MakeBoolValue(false), "false", 1},
        {MakeSignedValue(INT64_MIN), "-9223372036854775808", 1},
        {MakeUnsignedValue(UINT64_MAX), "18446744073709551615", 1},
        {MakeFloatValue(1.5), "1.500000", 1},
        {MakeStringValue("\xC3\xA9"), "\xC3\xA9", 2},
        {MakeBlobValue("\1\2"), "AQI=", 2},
        {MakeEnum(-3, 7), "-3", 1},
        {Json("[1, 2, 3]"), "", 3},
        {Json(R"({"a": 1})"), "", 1},
    };
    for (const auto& [value, text, count] : cases) {
        EXPECT_EQ(value.ToText(), text);
        EXPECT_EQ(value.Count(), count) << Show(value);
    }
    EXPECT_TRUE(MakeFloatValue(std::numeric_limits<double>::lowest()).ToText().ends_with("858368.000000"));
}

TEST(BindingValue, OnlyGetNumberAsInt64ConvertsBetweenKinds) {
    EXPECT_EQ(MakeUnsignedValue(1).GetSigned(9), 9);
    EXPECT_EQ(MakeBlobValue("a").GetString("none"), "none");
    EXPECT_EQ(MakeUnsignedValue(UINT64_MAX).GetNumberAsInt64(9), -1);
    EXPECT_EQ(MakeFloatValue(-2.9).GetNumberAsInt64(9), -2);
    EXPECT_EQ(MakeFloatValue(1e30).GetNumberAsInt64(9), 9);
    EXPECT_EQ(MakeStringValue("1").GetNumberAsInt64(9), 9);
}

TEST(BindingResult, HasAnErrorOnlyWhileFailed) {
    BindingResult result = Json(R"({"error": "just a field", "other": 1})");
    EXPECT_EQ(result.GetError(), "");

    result.SetError(result.Value().FindField("error").GetString());
    EXPECT_FALSE(result.IsOk());
    EXPECT_EQ(result.GetError(), "just a field");
    EXPECT_EQ(Show(result.Value()), "{error: 'just a field'}");

    result.SetOk();
    EXPECT_EQ(Show(result), "null");
}

}  // namespace
}  // namespace Tarn::Testing
