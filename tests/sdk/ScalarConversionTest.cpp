#include "sdk/binding/ScalarConversion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "core/Ownership.h"
#include "sdk/binding/BuiltinTypes.h"
#include "sdk/binding/NativeConversion.h"
#include "tests/support/BindingValues.h"

namespace Tarn::Testing {
namespace {

enum class Undeclared { One = 1 };
TARN_TYPE_KEY(Undeclared, 0x0B235B64)

class ScalarConversion : public testing::Test {
protected:
    struct Case {
        BindingValue input;
        std::string outcome;
    };

    ScalarConversion() { registry_.RegisterBuiltins(); }

    // The native value as Show gives it, or the message.
    template <class T>
    std::string Convert(const BindingValue& input) {
        BindingResult result;
        T native{};
        ValueToNative(result, native, input, "x", registry_);
        return Show(result.IsOk() ? NativeToValue(native, registry_) : result);
    }

    template <class T>
    void Expect(std::initializer_list<Case> cases) {
        for (const auto& [input, outcome] : cases) EXPECT_EQ(Convert<T>(input), outcome) << Show(input);
    }

    template <class T>
    void ExpectRefused(const std::string& reason, std::initializer_list<BindingValue> inputs) {
        const std::string end =
            CheckedFormat(" for 'x' of type %1 is %2", BindingTypeName(TypeRefOf<T>(registry_).id), reason);
        for (const BindingValue& input : inputs) {
            const std::string outcome = Convert<T>(input);
            EXPECT_TRUE(outcome.starts_with("Value ") && outcome.ends_with(end)) << Show(input) << ": " << outcome;
        }
    }

    static BindingValue Text(std::string_view text) { return MakeStringValue(text); }
    BindingValue State(int number) { return NativeToValue(BindingAsyncState{number}, registry_).Value(); }

    BindingRegistry registry_;
};

TEST_F(ScalarConversion, Bool) {
    Expect<bool>({
        {Json("true"), "true"},
        {Text("1"), "true"},
        {Text("true"), "true"},
        {Text("0"), "false"},
        {Text("false"), "false"},
        {Text("TRUE"),
         R"(Value TRUE for 'x' of type bool is in an incorrect format. Options are "true", "false", "1", "0".)"},
        {Json("1"), "Couldn't assign value to 'x' of type bool because the input is of an invalid type unsigned."},
        {{}, "A value for 'x' is required."},
    });
}

TEST_F(ScalarConversion, Signed) {
    Expect<int32_t>({
        {Json("2147483647"), "2147483647"},
        {Json("-2147483648"), "-2147483648"},
        {Json("-2.9"), "-2"},
        {State(-4), "-4"},
        {Text("0x10"), "16"},
        {Text("010"), "8"},
        {Text(" \t-0X1f"), "-31"},
        {Text("+7"), "7"},
        {Text(""), "0"},
        {Text("12abc"), "Value 12abc for 'x' of type int32 is in an incorrect format"},
        {Json("2147483648"), "Value 2147483648 for 'x' of type int32 is out of range"},
        {Json("1e20"), "Value 1e+20 for 'x' of type int32 is out of range"},
        {Json("[]"), "Couldn't assign value to 'x' of type int32 because the input is of an invalid type collection."},
        {{}, "A value for 'x' is required."},
    });
    Expect<int64_t>(
        {{Text("-9223372036854775808"), "-9223372036854775808"}, {MakeFloatValue(-0x1p63), "-9223372036854775808"}});
    ExpectRefused<int32_t>("in an incorrect format",
                           {Text(" "), Text("-"), Text("0x"), Text("08"), Text("1 "), Text("+-1"), Text("1.0")});
    ExpectRefused<int8_t>("out of range", {Json("-129"), Json("127.5"), Text("128"), State(200)});
    ExpectRefused<int64_t>("out of range",
                           {MakeFloatValue(NAN), MakeFloatValue(0x1p63), Json("9223372036854775808"),
                            Text("9223372036854775808"), Text("-9223372036854775809"), Text("99999999999999999999")});
}

TEST_F(ScalarConversion, Unsigned) {
    Expect<uint64_t>({
        {Json("2.9"), "2u"},
        {MakeSignedValue(5), "5u"},
        {MakeFloatValue(0x1p63), "9223372036854775808u"},
        {Text("18446744073709551615"), "18446744073709551615u"},
    });
    Expect<uint32_t>({{Json("4294967295"), "4294967295u"}});
    ExpectRefused<uint32_t>("out of range", {Json("4294967296"), Text("4294967296")});
    ExpectRefused<uint64_t>(
        "out of range", {Json("-1"), Json("-0.5"), State(-1), Text("-1"), Text(" -1"), Text("-0"), MakeFloatValue(NAN),
                         MakeFloatValue(0x1p64), Text("18446744073709551616")});
}

TEST_F(ScalarConversion, Float) {
    Expect<double>({
        {Json("-3"), "-3f"},
        {Json("18446744073709551615"), "1.84467e+19f"},
        {Text(""), "0f"},
        {Text(" +1.5e2"), "150f"},
        {Text("-.5"), "-0.5f"},
        {Text("0x1.8p1"), "3f"},
        {MakeFloatValue(NAN), "nanf"},
    });
    ExpectRefused<double>("in an incorrect format", {Text("1,5"), Text("1e"), Text("--1"), Text("0xinf"), Text("0x")});
    ExpectRefused<double>("out of range", {Text("1e999"), Text("1e-999"), Text("inf"), MakeFloatValue(-INFINITY)});
    ExpectRefused<float>("out of range", {Json("1e39"), Text("-1e39")});
}

TEST_F(ScalarConversion, TheDecimalPointDoesNotFollowTheLocale) {
    const ScopeExit restore([] { std::setlocale(LC_NUMERIC, "C"); });
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "German")) {
        GTEST_SKIP() << "No locale with a decimal comma is installed";
    }
    BindingResult result;
    EXPECT_EQ(ValueToDouble(result, Text("1.5"), "x", 0, 2, "double"), 1.5);
    EXPECT_EQ(Json("1.5").ToText(), "1.500000");
}

TEST_F(ScalarConversion, Enum) {
    const std::string invalid = " is not a valid BindingAsyncState enumeration value for 'x'.";
    Expect<BindingAsyncState>({
        {Text("Running"), "enum(1)"},
        {Text("0x5"), "enum(5)"},
        {Json("2"), "enum(2)"},
        {NativeToValue(Undeclared::One, registry_).Value(), "enum(1)"},
        {Text("running"), "running" + invalid},
        {Text("7"), "7" + invalid},
        {Json("-1"), "-1" + invalid},
        {Json("4294967297"), "4294967297" + invalid},
        {Json("-4294967295"), "-4294967295" + invalid},
        {Text("4294967297"), "4294967297" + invalid},
        {Json("1.0"), "Couldn't assign value to 'x' of enum type because the input is of an invalid type float."},
    });
    Expect<Undeclared>({{Json("1"), "1 is not a valid #0B235B64 enumeration value for 'x'."}});
}

TEST_F(ScalarConversion, String) {
    Expect<std::string>({
        {Text("100%1"), "'100%1'"},
        {State(4), "'Succeeded'"},
        {State(9), "9 is not a valid enumeration value for 'x'."},
        {Json("1"), "Couldn't assign value to 'x' because the input is not a string."},
    });
}

TEST_F(ScalarConversion, AnEarlierFailureStands) {
    BindingResult result = BindingResult::Error("earlier");
    EXPECT_FALSE(ValueToBool(result, Json("true"), "x"));
    EXPECT_EQ(ValueToSigned(result, {}, "x", 0, 9, "digit"), 0);
    EXPECT_EQ(result.GetError(), "earlier");
}

}  // namespace
}  // namespace Tarn::Testing
