#include "fuzz/Fuzzer.h"
#include "sdk/readers/JsonReader.h"
#include "tools/host/JsonWriter.h"

namespace Tarn::Fuzzing {

std::vector<std::string> MakeSeeds() {
    return {R"({"version": 3, "toggles": {"a": true, "b": null}, "toggles": {"c": [1, -2, 3.5e-7, "\ud83d\ude00\n"]}})",
            R"([18446744073709551615, -9223372036854775808, 1e308, [[{}]], ""])"};
}

void TestOneInput(std::string_view input) {
    const BindingResult result = ParseJsonText(input);
    if (!result.IsOk()) return;
    Require(ParseJsonText(StandIn::ToJson(result.Value())).IsOk(), "What was read can be written and read again");
}

}  // namespace Tarn::Fuzzing
