#include "sdk/boundary/HostValues.h"

#include <gtest/gtest.h>

#include "tests/support/BindingValues.h"

namespace Tarn::Testing {
namespace {

using enum HostValueKind;

TEST(HostValues, EveryKindSurvivesTheRoundTrip) {
    BindingValue value = Json(R"({"list": [null, true, -9223372036854775808, 18446744073709551615, 1.5, ""],
                                  "none": [], "nothing": {}, "text": "héllo"})");
    value.GetOrAddField("blob").SetBlob(std::string("a\0b", 3));
    HostValue record = ValueToHostValue(value, nullptr);
    EXPECT_EQ(HostValueToValue(record, "v").Value(), value);
    FreeHostValue(record);
    EXPECT_TRUE(record.kind == Empty);

    value.SetEnum({-3, StaticType{1}});
    EXPECT_EQ(Show(HostValueToValue(ValueToHostValue(value, nullptr), "v")), "-3");
}

TEST(HostValues, ReadsAndLeavesAloneWhatIsBorrowed) {
    HostValue record{.kind = Structure, .fields = AllocateHostArray<HostField>(4)};
    record.fields.data[0] = {"text", {.kind = Bool, .boolean = 1}};
    record.fields.data[1] = {"text", {.kind = BorrowedString, .bytes = {"whole", 2}}};
    record.fields.data[2] = {"blob", {.kind = BorrowedBlob, .bytes = {"\1\2\3", 2}}};
    record.fields.data[3] = {nullptr, {.kind = BorrowedString}};
    EXPECT_EQ(Show(HostValueToValue(record, "v")), "{: '', blob: blob(AQI=), text: 'whole'}");
    FreeHostValue(record);
}

TEST(HostValues, RefusesUnknownKindsAndEndlessNesting) {
    HostValue element{HostValueKind{11}};
    const HostValue list{.kind = Collection, .elements = {&element, 1}};
    EXPECT_EQ(Show(HostValueToValue(list, "v")),
              "Couldn't assign value to 'v' of type object because the input is of an incompatible type ''.");
    element = list;
    EXPECT_EQ(Show(HostValueToValue(list, "v")),
              "Couldn't assign value to 'v' because the input is nested too deeply.");
}

}  // namespace
}  // namespace Tarn::Testing
