/*
 * Checks two formatters: CheckedFormat, which takes printf conversions and numbered positions, and
 * RenderNamed, which also stores its named values in a FieldMap. In both, the argument's own type
 * decides how it is read, whatever the template claims. A template that doesn't fit its arguments
 * gives shorter text instead of an error.
 */
#include <limits>

#include "core/NamedFormat.h"
#include "tests/support/Assertions.h"
#include "tests/support/CommaLocale.h"

namespace Tarn {
namespace {

using testing::IsEmpty;
using testing::Pair;
using testing::UnorderedElementsAre;

TEST(CheckedFormat, RendersEachTypeInItsDefaultForm) {
    const char* null = nullptr;
    EXPECT_EQ(CheckedFormat("%1 %2 %3 %4 %5 %6 %7 %8", "text", -5, UINT64_MAX, 2.5, 'c', uint8_t{200}, L"wide", null),
              "text -5 18446744073709551615 2.5 c 200 wide (null)");
}

// Records are read by programs, so a host's locale changes none of their numbers.
TEST(CheckedFormat, NumbersAreTheCLocalesWhateverTheProcessUses) {
    const Testing::CommaLocale comma;
    SKIP_WITHOUT(comma);
    EXPECT_EQ(CheckedFormat("%1 %2 %3", 2.5, 1e-7, 1234567), "2.5 1e-07 1234567");
    EXPECT_EQ(CheckedFormat("%f|%.3f|%e|%10.2f|%-6.1f|%#.0f|%a", 2.5, 1.0 / 3, 12345.678, -3.14159, 2.0, 3.0, 0.5),
              "2.500000|0.333|1.234568e+04|     -3.14|2.0   |3.|0x1p-1");
    EXPECT_EQ(Field(2.5).ToString(), "2.500000");
}

TEST(CheckedFormat, ReadsPositionsFlagsAndAmounts) {
    // %1d is position 1 followed by a plain d, not a width of 1.
    EXPECT_EQ(CheckedFormat("100%% %1d", 7), "100% 7d");
    EXPECT_EQ(CheckedFormat("%2$016llX %1$-4s|", "a", uint64_t{0xBEEF}), "000000000000BEEF a   |");
    EXPECT_EQ(CheckedFormat("%5d", 1), "    1");
    // With five arguments, 5 is a position. With one argument, as above, it can't be, so it is a
    // width.
    EXPECT_EQ(CheckedFormat("%5d", 1, 2, 3, 4, 5), "5d");
    // There is no second argument, so 2 becomes a width and X is printed again, padded to two
    // characters.
    EXPECT_EQ(CheckedFormat("a %1 b %2 c", "X"), "a X b  Xc");
    // The stars take 7 and 2 as width and precision, and the lone % at the end prints the 9.
    EXPECT_EQ(CheckedFormat("%*.*f|%.2s|%", 7, 2, 3.14159, "abc", 9), "   3.14|ab|9");
}

TEST(CheckedFormat, TheValuesTypeDecidesConversionAndLength) {
    // %n prints its argument like the others and writes nothing through it.
    EXPECT_EQ(CheckedFormat("%d %n %s", "text", 1, 2.5), "text 1 2.5");
    EXPECT_EQ(CheckedFormat("%016llX %d", uint32_t{0xFFFFFFFF}, int64_t{1} << 40), "00000000FFFFFFFF 1099511627776");
    // 300 isn't cut to a byte, which would print 44.
    EXPECT_EQ(CheckedFormat("%llx %hhu %Lf", -1, 300u, 0.5), "ffffffff 300 0.500000");
}

// Every integer reaches printf with the length modifier of its own type, whatever the template says.
TEST(CheckedFormat, NoConversionReadsAnIntegerAtAnotherWidth) {
    // Narrow types are widened to 32 bits: int16_t -2 under %lu gives 4294967296 - 2 = 4294967294.
    // %5d reads UINT64_MAX at its full 64 bits, as -1.
    const std::pair<std::string, std::string> cases[] = {
        {CheckedFormat("%5d|%-4i|", -3, int8_t{-1}), "   -3|-1  |"},
        {CheckedFormat("%+lld|%5d", INT64_MIN, UINT64_MAX), "-9223372036854775808|   -1"},
        {CheckedFormat("%d|%5u", uint32_t{0xFFFFFFFF}, -1), "4294967295|4294967295"},
        {CheckedFormat("%x|%hhX|%5X", int8_t{-1}, 'a', uint16_t{0xBEEF}), "ffffffff|61| BEEF"},
        {CheckedFormat("%016llX|%#llo", -1, int64_t{-1}), "00000000FFFFFFFF|01777777777777777777777"},
        {CheckedFormat("%2$lu %1$hd", uint64_t{1} << 40, int16_t{-2}), "4294967294 1099511627776"},
    };
    for (const auto& [rendered, expected] : cases) EXPECT_EQ(rendered, expected);
}

TEST(CheckedFormat, EndsWhereItCannotGoOn) {
    // The third %s has no argument, so the output stops there and " end" is lost.
    EXPECT_EQ(CheckedFormat("%s %s %s end", "a", "b"), "a b ");
    EXPECT_EQ(CheckedFormat("a%*d", "not a width", 1), "a");
    EXPECT_EQ(CheckedFormat("a%" + std::string(60, '0') + "d", 1), "a");
    EXPECT_EQ(CheckedFormat("%1", std::string(4095, 'x')).size(), 4095u);
    // The bound of 4095 covers the whole output, so "ab" leaves room for 4093 of the x.
    EXPECT_EQ(CheckedFormat("ab%1", std::string(5000, 'x')).size(), 4095u);
    // A negative width means left-aligned, but this one has no positive counterpart in an int. The
    // padding must still stop at the bound.
    EXPECT_EQ(CheckedFormat("%*d", std::numeric_limits<int>::min(), 1).size(), 4095u);
}

TEST(CheckedFormat, WideTextIsMeasuredInCodeUnits) {
    // The euro sign is three bytes in UTF-8 but one unit here, so a width of 3 adds two spaces.
    EXPECT_EQ(CheckedFormatWide(L"\x2025 100%% %1|%2$3s|%3$.1s|%4$04X|%5", L"wide", "€", L"\xFC\xDF", 255, 2.5),
              L"\x2025 100% wide|  \x20AC|\xFC|00FF|2.5");
    EXPECT_EQ(CheckedFormatWide(L"a%1", std::wstring(5000, L'\x20AC')), L"a" + std::wstring(4094, L'\x20AC'));
}

TEST(NamedFormat, TextAndFieldsAgree) {
    FieldMap fields;
    // {} prints without storing a field, and {ok!} stores without printing. The text rounds secs
    // to 2.5 while the field keeps 2.54. The braces and %d inside the path's value are left as
    // they are.
    EXPECT_EQ(
        RenderNamed(fields, "Read {} of {path} as {id@hex} in {secs:.1f} s {ok!}", 3, "100%d{x}", 4660u, 2.54, true),
        "Read 3 of 100%d{x} as 0000000000001234 in 2.5 s");
    EXPECT_THAT(fields, UnorderedElementsAre(Pair("path", "100%d{x}"), Pair("id", "0000000000001234"),
                                             Pair("secs", 2.54), Pair("ok", true)));
}

TEST(NamedFormat, AHexFieldHoldsTheDigitsOfTheText) {
    const auto render = [](const auto& value) {
        FieldMap fields;
        const std::string text = RenderNamed(fields, "{id@hex}", value);
        EXPECT_EQ(*fields.Get<std::string>("id"), text);
        return text;
    };
    EXPECT_EQ(render(uint32_t{0xFFFFFFFF}), "00000000FFFFFFFF");
    EXPECT_EQ(render(-1), "00000000FFFFFFFF");
    // The value is widened to 32 bits and then padded with zeros, so the sign doesn't run on into
    // the upper eight digits.
    EXPECT_EQ(render(int8_t{-2}), "00000000FFFFFFFE");
    EXPECT_EQ(render(int64_t{-1}), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(render(uint64_t{0x0123456789ABCDEF}), "0123456789ABCDEF");
}

TEST(NamedFormat, OptionsChangeWhatIsStored) {
    FieldMap fields;
    // An empty value with a fallback prints the fallback and stores no field. b is given twice,
    // and the later y is kept.
    EXPECT_EQ(RenderNamed(fields, "{#code} {#start_time} {n@str} {a?none} {b?none} {b}", -1, 2u, 3, "", "x", "y"),
              "-1 2 3 none x y");
    EXPECT_THAT(fields, UnorderedElementsAre(Pair("code_int", int64_t{-1}), Pair("start_time", uint64_t{2}),
                                             Pair("n", "3"), Pair("b", "y")));
}

TEST(NamedFormat, SurvivesOddTemplates) {
    FieldMap fields;
    // Placeholders without an argument print nothing, and the unclosed brace ends the text, which
    // leaves three spaces after "and".
    EXPECT_EQ(RenderNamed(fields, "{{x}} 100%% } {} and {} %d {path", 1), "{x} 100% } 1 and   ");
    EXPECT_THAT(fields, IsEmpty());
    // Both kinds of placeholder draw on one sequence of arguments.
    EXPECT_EQ(RenderNamed(fields, "%03d {next}", 1, 2), "001 2");
}

}  // namespace
}  // namespace Tarn
