/*
 * Checks that a parsed MessagePack value ends inside the input and can't be parsed without its
 * last byte.
 */
#include "fuzz/Fuzzer.h"
#include "sdk/readers/MessagePackReader.h"

namespace Tarn::Fuzzing {

std::vector<std::string> MakeSeeds() {
    using namespace std::string_literals;
    // The suffix keeps the zero bytes, at which a plain C string would end.
    return {"\x82\xa1k\x95\xc0\xc3\xff\xcd\x01\x00\xca\x3f\x80\x00\x00\xd9\x01l\xde\x00\x01\xa1m\xc4\x02xy"s};
}

void TestOneInput(std::string_view input) {
    const auto [result, consumed] = ParseMessagePack(input);
    if (!result.IsOk()) return;
    Require(consumed <= input.size(), "The value lies inside the input");
    Require(consumed <= 1 || !ParseMessagePack(input.substr(0, consumed - 1)).result.IsOk(), "A truncated value fails");
}

}  // namespace Tarn::Fuzzing
