#include "sdk/readers/JsonReader.h"

#include <gmock/gmock.h>

#include "tests/support/BindingValues.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

using namespace std::string_literals;

TEST(JsonReader, Documents) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "null"},
        {" \t\r\n", "null"},
        {R"([1, null, "a", false, {}, [[]]])", "[1u, null, 'a', false, {}, [[]]]"},
        {"[-42, -0, 1.0, 1e2, -2.5E-1]", "[-42, 0, 1f, 100f, -0.25f]"},
        {"[18446744073709551615, 18446744073709551616]", "[18446744073709551615u, 1.84467e+19f]"},
        {"[-9223372036854775808, -9223372036854775809]", "[-9223372036854775808, -9.22337e+18f]"},
        {"[1e-999, 0.00000000000000000001e-2147483639, 1e-99999999999999999999]", "[0f, 0f, 0f]"},
        {"0." + std::string(400, '0') + "1", "0f"},
        {R"({"a\u0000b": "\u00e9\u0000c"})", "{a: '\xC3\xA9'}"},
        {"1\0 2"s, "1u"},
        {R"({"s": 1, "o": {"a": 1}, "l": [1], "n": 1, "s": 2, "o": {"b": 2}, "l": [2], "n": null})",
         "{l: [1u, 2u], n: 1u, o: {a: 1u, b: 2u}, s: 2u}"},

        {R"({"a":1} 2)", "Error: The document root must not be followed by other values. at offset 8."},
        {"[1,", "Error: Invalid value. at offset 3."},
        {"[9e308]", "Error: Number too big to be stored in double. at offset 1."},

        // A byte order mark, as Windows editors write, only at the start; offsets count it.
        {"\xEF\xBB\xBF{\"a\": [1]}", "{a: [1u]}"},
        {"\xEF\xBB\xBF", "null"},
        {"\xEF\xBB\xBF[1,", "Error: Invalid value. at offset 6."},
        {" \xEF\xBB\xBF{}", "Error: Invalid value. at offset 1."},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "Error: Invalid value. at offset 3."},

        // UTF-16, as Windows editors may save too, with its byte order mark or without.
        {"\xFF\xFE{\0}\0"s, "Error: The text is UTF-16 (little-endian), not UTF-8."},
        {"{\0\"\0a\0\"\0:\0 \0001\0}\0"s, "Error: The text is UTF-16 (little-endian), not UTF-8."},
        {"\xFE\xFF\0{\0}"s, "Error: The text is UTF-16 (big-endian), not UTF-8."},
        {"\0{\0}"s, "Error: The text is UTF-16 (big-endian), not UTF-8."},
        {"\xFF\xFE", "Error: The text is UTF-16 (little-endian), not UTF-8."},
    };
    for (const auto& [text, outcome] : cases) EXPECT_EQ(Show(ParseJsonText(text)), outcome) << text;
    EXPECT_EQ(Show(ParseJsonText(std::string_view("1234").substr(0, 2))), "12u");
}

TEST(JsonReader, NestingIsLimited) {
    EXPECT_TRUE(ParseJsonText(std::string(256, '[') + std::string(256, ']')).IsOk());
    EXPECT_EQ(Show(ParseJsonText(std::string(1'000'000, '['))),
              "Error: Arrays and objects are nested too deeply. at offset 257.");
}

TEST(JsonReader, Files) {
    const TempDirectory directory;
    const std::string path = directory / "r\xC3\xA9pair";
    // Each with the system's reason behind the path.
    for (const std::string& unread : {path, directory.Path()}) {
        const std::string prefix = "Couldn't read file: " + unread + ": ";
        EXPECT_THAT(Show(ReadAndParseFile(unread)), testing::StartsWith(prefix));
        EXPECT_GT(Show(ReadAndParseFile(unread)).size(), prefix.size() + 5);
    }

    WriteTestFile(path, "[1," + std::string(10'000, ' ') + "2]");
    EXPECT_EQ(Show(ReadAndParseFile(path)), "[1u, 2u]");
    EXPECT_EQ(Show(ReadAndParseFile(path, 10'005)), "[1u, 2u]");
    EXPECT_EQ(Show(ReadAndParseFile(path, 10'004)), "File larger than 10004 bytes: " + path);
}

TEST(JsonReader, Sniffing) {
    for (const char* text : {"{", "  [1"}) EXPECT_TRUE(LooksLikeJson(text)) << text;
    for (const char* text : {"", " ", "\t{", "1"}) EXPECT_FALSE(LooksLikeJson(text)) << text;
}

}  // namespace
}  // namespace Tarn::Testing
