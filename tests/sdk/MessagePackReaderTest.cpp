#include "sdk/readers/MessagePackReader.h"

#include <gtest/gtest.h>

#include "core/Strings.h"
#include "tests/support/BindingValues.h"

namespace Tarn::Testing {
namespace {

std::string Bytes(std::string_view hex) {
    std::string bytes;
    for (const std::string& byte : Tokenize(hex, " ")) bytes += static_cast<char>(*ParseUnsignedInteger(byte, 16));
    return bytes;
}

constexpr std::pair<const char*, const char*> kValues[] = {
    {"95 00 7f e0 ff c0", "[0, 127, -32, -1, null]"},
    {"92 c2 c3", "[false, true]"},
    {"94 cc 05 cd 01 00 ce ff ff ff ff cf ff 0 0 0 0 0 0 1", "[5u, 256u, 4294967295u, 18374686479671623681u]"},
    {"94 d0 80 d1 7f ff d2 ff ff ff fe d3 80 0 0 0 0 0 0 0", "[-128, 32767, -2, -9223372036854775808]"},
    {"92 ca 3f c0 0 0 cb c0 04 0 0 0 0 0 0", "[1.5f, -2.5f]"},
    {"95 a0 a1 61 d9 01 62 da 0 01 63 db 0 0 0 03 64 0 65", "['', 'a', 'b', 'c', 'd']"},
    {"93 c4 02 0 01 c5 0 0 c6 0 0 0 01 ff", "[blob(AAE=), blob(), blob(/w==)]"},
    {"dc 0 02 dd 0 0 0 01 90 80", "[[[]], {}]"},
    {"de 0 02 a1 61 df 0 0 0 01 d9 01 62 c0 a0 01", "{: 1, a: {b: null}}"},
    {"83 a1 61 91 01 a1 61 91 02 a1 62 03", "{a: [2], b: 3}"},
    {"83 a1 61 80 a1 61 02 a1 62 03", "{a: 2, b: 3}"},
};

TEST(MessagePackReader, ReadsEveryFormatAndStopsAfterOneValue) {
    for (const auto& [hex, shown] : kValues) {
        const std::string bytes = Bytes(hex);
        const auto [result, consumed] = ParseMessagePack(bytes + "more");
        EXPECT_EQ(Show(result), shown) << hex;
        EXPECT_EQ(consumed, bytes.size()) << hex;
    }
    EXPECT_EQ(Show(ParseMessagePack({}).result), "null");
}

TEST(MessagePackReader, InputCutAtAnyLengthIsTruncated) {
    for (const auto& [hex, shown] : kValues) {
        const std::string bytes = Bytes(hex);
        for (size_t length = 1; length < bytes.size(); ++length) {
            const std::string outcome = Show(ParseMessagePack(bytes.substr(0, length)).result);
            EXPECT_TRUE(outcome.ends_with(" truncated.")) << hex << " cut to " << length << ": " << outcome;
        }
    }
}

TEST(MessagePackReader, FailuresGiveThePosition) {
    const std::pair<const char*, std::string> cases[] = {
        {"c1", " at position 1."},
        {"91 c7 0 0", " at position 2."},
        {"d8", " at position 1."},
        {"81 01 02", " at position 2. Map keys must be strings."},
        {"92 01", ". 8-bit integer value at position 2 is truncated."},
        {"cd 01", ". 16-bit integer value at position 1 is truncated."},
        {"ca 01", ". 32-bit integer value at position 1 is truncated."},
        {"cb 01", ". 64-bit integer value at position 1 is truncated."},
        {"a5 61", ". String of size 5 at position 1 is truncated."},
        {"c6 ff ff ff ff 0", ". Raw bytes of size 4294967295 at position 5 are truncated."},
        {"df 80 0 0 0", ". 8-bit integer value at position 5 is truncated."},
        {"dd ff ff ff ff 01", ". 8-bit integer value at position 6 is truncated."},
    };
    for (const auto& [hex, detail] : cases) {
        EXPECT_EQ(Show(ParseMessagePack(Bytes(hex)).result), "Invalid MessagePack data" + detail) << hex;
    }
}

TEST(MessagePackReader, NestingIsLimited) {
    EXPECT_TRUE(ParseMessagePack(std::string(256, '\x91') + '\1').result.IsOk());
    EXPECT_EQ(Show(ParseMessagePack(std::string(1'000'000, '\x91')).result),
              "Invalid MessagePack data at position 257. Arrays and maps are nested too deeply.");
}

TEST(MessagePackReader, Sniffing) {
    for (const char* hex : {"80", "9f", "dc", "df"}) EXPECT_TRUE(LooksLikeMessagePackContainer(Bytes(hex))) << hex;
    for (const char* hex : {"", "7f", "a0", "db", "e0"}) EXPECT_FALSE(LooksLikeMessagePackContainer(Bytes(hex))) << hex;
}

}  // namespace
}  // namespace Tarn::Testing
