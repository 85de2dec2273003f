/*
 * Checks that JSON survives a round trip: an accepted text is written out from its value and read
 * again, and both values must match.
 */
#include <algorithm>

#include "fuzz/Fuzzer.h"
#include "sdk/readers/JsonReader.h"
#include "tools/host/JsonWriter.h"

namespace Tarn::Fuzzing {
namespace {

// Equal, but for the zero that "-0" gives, which is signed and written as "0".
bool SameValue(const BindingValue& a, const BindingValue& b) {
    // Integers are compared before the kinds, so that two zeros match even where the plain
    // comparison tells them apart.
    if (a.IsInteger() && b.IsInteger()) return a == b || (a.GetNumberAsInt64(1) == 0 && b.GetNumberAsInt64(1) == 0);
    if (a.GetKind() != b.GetKind()) return false;
    if (a.GetKind() == BindingValueKind::Collection) {
        return std::ranges::equal(a.Elements(), b.Elements(), SameValue);
    }
    if (a.GetKind() == BindingValueKind::Structure) {
        // Fields are compared pair by pair, so their order counts, and a missing or extra field
        // makes the structures differ.
        return std::ranges::equal(a.Fields(), b.Fields(), [](const auto& x, const auto& y) {
            return x.first == y.first && SameValue(x.second, y.second);
        });
    }
    return a == b;
}

}  // namespace

std::vector<std::string> MakeSeeds() {
    return {R"({"version": 3, "toggles": {"a": true, "b": null}, "toggles": {"c": [1, -2, 3.5e-7, "\ud83d\ude00\n"]}})",
            R"([18446744073709551615, -9223372036854775808, 1e308, [[{}]], ""])"};
}

void TestOneInput(std::string_view input) {
    const BindingResult result = ParseJsonText(input);
    // Text that the reader refuses has no value to write, so it ends the test without a finding.
    if (!result.IsOk()) return;
    const BindingResult again = ParseJsonText(StandIn::ToJson(result.Value()));
    Require(again.IsOk() && SameValue(again.Value(), result.Value()), "What was read is written and read again");
}

}  // namespace Tarn::Fuzzing
