#include "sdk/readers/YamlReader.h"

#include <gmock/gmock.h>

#include "tests/support/BindingValues.h"

namespace Tarn::Testing {
namespace {

using testing::StartsWith;

void ExpectOutcomes(std::initializer_list<std::pair<const char*, const char*>> cases) {
    for (const auto& [text, outcome] : cases) EXPECT_EQ(Show(ParseYamlText(text)), outcome) << text;
}

std::string Nested(size_t depth, const std::string& inside = "") {
    return std::string(depth, '[') + inside + std::string(depth, ']');
}

TEST(YamlReader, Scalars) {
    ExpectOutcomes({
        {"[1.0, 1.5, -3, +3, -0, 0x1A, 010, 1e3, -1e3, 1e-999]", "[1u, 1.5f, -3, 3u, 0u, 26u, 10u, 1000u, -1000, 0u]"},
        {"[9007199254740993, 18446744073709551615, -9223372036854775807]",
         "[9007199254740993u, 18446744073709551615u, -9223372036854775807]"},
        {"[inf, 1e999, -inf, nan, 1e20, 1a]", "['inf', '1e999', -inff, nanf, 1e+20f, '1a']"},
        {"[yes, Yes, YES, yEs, n, Off, ~, NULL]", "[true, true, true, 'yEs', false, false, null, null]"},
        {R"(['123', "no", '', "a\0b"])", "['123', 'no', '', 'a']"},
        {"a: |-\n  12\nb: |\n  12\nc:", "{a: 12u, b: '12\n', c: null}"},
        {"[!!str 1, !!int '010', !!int -5, !!float 2, !!bool on, !!bool maybe]", "['1', 8u, -5, 2f, true, null]"},
        {"!!int 1.5", "Value 1.5 for 'yaml' of type uint64_t is in an incorrect format"},
        {"!!int -9223372036854775809", "Value -9223372036854775809 for 'yaml' of type int64_t is out of range"},
        {"!!float 1e999", "Value 1e999 for 'yaml' of type double is out of range"},
        {"!!binary AA==", "Unsupported YAML tag 'tag:yaml.org,2002:binary'."},
    });
}

TEST(YamlReader, Documents) {
    ExpectOutcomes({
        {"", "null"},
        {"# comment", "null"},
        {"---\na:\n- b: !any []\n- {}\n...\n", "{a: [{b: []}, {}]}"},
        {"a: 1\n---\nb: 2", "Multi-document YAML is not supported."},
        {"1\n---\n2", "Multi-document YAML is not supported."},
        {"---\n---\n[2]", "Multi-document YAML is not supported."},
        {"a: b: c", "YAML parser error: mapping values are not allowed in this context. At line: 0 col: 4"},
    });
}

TEST(YamlReader, Keys) {
    ExpectOutcomes({
        {"{1: a, ~: b, !!str c: d}", "{1: 'a', c: 'd', ~: 'b'}"},
        {"{'': 1, b: 2}", "{: 1u, b: 2u}"},
        {"{a: 1, a: 2, b: {x: 1}, b: 3, c: 4}", "{a: 2u, b: 3u, c: 4u}"},
        {"{a: {&k name: 1}, *k : 2, z: *k}", "{a: {name: 1u}, name: 2u, z: 'name'}"},
        {"{a: &k [1], *k : 2}", "Invalid mapping key. Only string scalar keys are allowed. At line: 1 col: 13"},
        {"!!int 1: a", "Invalid mapping key. Only string scalar keys are allowed. At line: 1 col: 1"},
        {"{[a]: 1}", "Unexpected start of sequence. At line: 1 col: 2"},
        {"{{a: b}: 1}", "Unexpected start of mapping. At line: 1 col: 2"},
        {"a: {}\na: {}", "Unexpected start of mapping. At line: 2 col: 4"},
    });
}

TEST(YamlReader, Aliases) {
    ExpectOutcomes({
        {"[&m {a: &s [&n 1]}, *m, *s, *n, &e ~, *e]", "[{a: [1u]}, {a: [1u]}, [1u], 1u, null, null]"},
        {"a: &m\n  b: [*m]", "Cannot deserialize cyclic aliases. Alias \"m\". At line: 2 col: 7"},
        {"[*x]", "Undefined alias encountered: \"x\". At line: 1 col: 2"},
        {"[&x 1, &x []]", "Duplicate occurrence of anchor \"x\". At line: 1 col: 8"},
    });
}

TEST(YamlReader, NestingIsLimitedEvenThroughAliases) {
    const auto tooDeep = StartsWith("Sequences and mappings are nested too deeply.");
    EXPECT_TRUE(ParseYamlText(Nested(256)).IsOk());
    EXPECT_THAT(Show(ParseYamlText(Nested(100'000))), tooDeep);
    EXPECT_TRUE(ParseYamlText("[&a " + Nested(200) + ", " + Nested(55, "*a") + "]").IsOk());
    EXPECT_THAT(Show(ParseYamlText("[&a " + Nested(200) + ", " + Nested(56, "*a") + "]")), tooDeep);
}

TEST(YamlReader, AliasesCannotMultiplyNodesOrTextWithoutBound) {
    const auto doubled = [](const std::string& leaf, int times) {
        std::string text = "- &a0 " + leaf + "\n";
        for (int i = 1; i <= times; ++i) text += CheckedFormat("- &a%1 [*a%2, *a%2]\n", i, i - 1);
        return ParseYamlText(text);
    };
    const auto tooMuch = StartsWith("Anchors and aliases copy too much.");
    EXPECT_TRUE(doubled("x", 10).IsOk());
    EXPECT_THAT(Show(doubled("x", 60)), tooMuch);
    EXPECT_THAT(Show(doubled(std::string(100'000, 'x'), 10)), tooMuch);
}

TEST(YamlReader, Sniffing) {
    EXPECT_TRUE(LooksLikeYamlDocument("  --- a"));
    EXPECT_FALSE(LooksLikeYamlDocument("-- -"));
}

}  // namespace
}  // namespace Tarn::Testing
