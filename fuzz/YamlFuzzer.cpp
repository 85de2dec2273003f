/*
 * Feeds arbitrary text to the YAML parser and requires a message with each failure.
 */
#include "fuzz/Fuzzer.h"
#include "sdk/readers/YamlReader.h"

namespace Tarn::Fuzzing {

std::vector<std::string> MakeSeeds() {
    return {"---\na: &x [1, -0x1F, 0b1_0, 017, 1:30, 2.5e+3, .inf, .NaN, ~, yes]\nb: *x\nc:\n  - {d: 'e'}\n...\n",
            "- !!binary AQI=\n- !!str 1\n- !!int \"7\"\n- !!float 190:20:30.15\n- |\n  text\n- ? k\n  : \"\\u00e9\"\n"};
}

void TestOneInput(std::string_view input) {
    // Rejected text is a normal result; only a failure without a message breaks the rule.
    const BindingResult result = ParseYamlText(input);
    Require(result.IsOk() || !result.GetError().empty(), "A failure has a reason");
}

}  // namespace Tarn::Fuzzing
