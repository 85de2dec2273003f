/*
 * Checks the text helpers by feeding them literals and comparing whole results, so that the edge
 * cases are spelled out as data. Nothing is shared between the tests. They cover splitting and
 * trimming, strict number parsing, UTF-8 and UTF-16 conversion, Base64, and URL and header text.
 * Failures are compared by code and message, which makes the wording part of what is tested.
 */
#include "core/Base64.h"
#include "core/HttpText.h"
#include "core/Strings.h"
#include "core/Unicode.h"
#include "tests/support/Assertions.h"

namespace Tarn {
namespace {

using testing::ElementsAre;
using testing::Pair;

TEST(Strings, SplitJoinAndCompare) {
    EXPECT_THAT(SplitString("a,,b,", ","), ElementsAre("a", "", "b", ""));
    // Each character of the second argument separates, and empty pieces are dropped, whereas
    // SplitString keeps them.
    EXPECT_THAT(Tokenize(",a, ,bc", ", "), ElementsAre("a", "bc"));
    EXPECT_EQ(JoinStrings(SplitString("/a/b", "/"), "::"), "::a::b");
    // Inserted text must not be searched again, or this call would never end.
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(TrimChars(" a b\r\n"), "a b");
    EXPECT_EQ(TrimChars("  "), "");
    EXPECT_TRUE(EndsWithNoCase("Game.EXE", ".exe"));
    EXPECT_FALSE(EndsWithNoCase("a", "cba"));
    EXPECT_EQ(FindNoCase("c:/SILO/x", "/silo/"), 2u);
}

TEST(Strings, ParsesUnsignedNumbersStrictly) {
    // Leading zeros are no overflow: sixteen digits, yet the value is just 0x1234, or 4660.
    EXPECT_EQ(ParseUnsignedInteger("0000000000001234", 16).ValueOr(), 4660u);
    EXPECT_EQ(ParseUnsignedInteger(" +0xff", 16).ValueOr(), 255u);
    EXPECT_EQ(ParseUnsignedInteger("18446744073709551615").ValueOr(), UINT64_MAX);

    // Parsed in base 10 with a limit of 100, so 101 is the first value refused. 2^64 doesn't fit
    // the type at all and gives the same message.
    const std::pair<const char*, const char*> refused[] = {
        {"", "Empty string"},    {"101", "Out of range"}, {"18446744073709551616", "Out of range"},
        {"12x", "Not a number"}, {"-1", "Not a number"},  {" -0", "Not a number"},
        {" ", "Not a number"},
    };
    for (const auto& [text, message] : refused) {
        EXPECT_FAILS(ParseUInt64(text, 10, 100), FailureCode::Unspecified, message) << text;
    }
}

TEST(Strings, ReadsTerminatedTextWithinItsRange) {
    // Two bytes, seventy letters and the terminator make 73 bytes, with the terminator at offset
    // 72. The last argument is the end of the range, not a length: 73 just includes the
    // terminator, and 72 just misses it.
    const std::string file = "ab" + std::string(70, 'x') + '\0';
    const ReadAt read = [&](uint64_t offset, std::span<char> buffer) -> Maybe<void> {
        if (file.copy(buffer.data(), buffer.size(), offset) < buffer.size()) return Failure("Past the end");
        return kSuccess;
    };
    EXPECT_EQ(ReadNulTerminatedString(read, 2, 73).ValueOr(), std::string(70, 'x'));
    EXPECT_FAILS(ReadNulTerminatedString(read, 2, 72), FailureCode::Unspecified, "Truncated string at offset 2");
    EXPECT_FAILS(ReadNulTerminatedString(read, 2, 200), FailureCode::Unspecified, "Past the end");
}

TEST(Unicode, ConvertsWholeTextsOrNothing) {
    const std::string text = "Grüße € \xF0\x9F\x98\x80";
    // The e is written as \x65 because a plain e after \xDF would be read as one more hex digit.
    const std::wstring wide = L"Gr\xFC\xDF\x65 \x20AC \xD83D\xDE00";
    EXPECT_EQ(Utf8ToWide(text), wide);
    EXPECT_EQ(WideToUtf8(wide), text);

    // In order: a byte that UTF-8 never uses, a stray continuation byte, a sequence cut short, a
    // broken sequence, an overlong slash, and a code point above U+10FFFF.
    for (const char* malformed : {"a\xFF", "a\x80", "a\xE2\x82", "\xE2x\xAC", "\xC0\xAF", "\xF4\x90\x80\x80"}) {
        EXPECT_EQ(Utf8ToWide(malformed), L"") << malformed;
    }
    EXPECT_EQ(WideToUtf8(L"a\xD83Dz"), "");
    // The lenient form keeps a bad byte as a unit of the same value and drops the unfinished
    // sequence at the end.
    EXPECT_EQ(Utf8ToUtf16Lenient("\xFF\xC3\xBC\xE2\x82"), L"\xFF\xFC");
}

TEST(Base64, EncodesAndDecodes) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"\xFB\xFF\xFE!", "+//+IQ=="}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Base64Encode(bytes), text);
        EXPECT_EQ(Base64Decode(text), bytes);
    }
    EXPECT_EQ(Base64UrlEncode("\xFB\xFF\xFE!"), "-__-IQ");
    // Decoding ends at the first padding sign. YW holds 12 bits, which give one whole byte.
    EXPECT_EQ(Base64Decode("YW=Jj"), "a");
}

TEST(HttpText, EncodesUrls) {
    EXPECT_EQ(UrlEncode("a/b c~\xC3", true), "a%2Fb%20c~%C3");
    EXPECT_EQ(UrlEncode("a/b", false), "a/b");
    EXPECT_EQ(UrlDecode("a%2fb+c%C3"), "a/b c\xC3");
    // A percent sign without two hex digits is dropped, and what follows it stays.
    EXPECT_EQ(UrlDecode("a%4"), "a4");
}

TEST(HttpText, HeaderParametersMayBeQuoted) {
    // Inside quotes the separators are plain text and a backslash escapes a quote. Names and the
    // leading value become lower case, while parameter values keep theirs.
    const auto values = ParseHeaderParams(R"( Multipart/Byteranges ; Boundary = "a=b;\"c,d" ;flag; q=X , text/plain)");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].value, "multipart/byteranges");
    EXPECT_THAT(values[0].parameters, ElementsAre(Pair("boundary", "a=b;\"c,d"), Pair("flag", ""), Pair("q", "X")));
    EXPECT_EQ(values[1].value, "text/plain");
}

}  // namespace
}  // namespace Tarn
