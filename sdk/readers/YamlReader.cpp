#include "sdk/readers/YamlReader.h"

#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "core/Bytes.h"
#include "core/CheckedFormat.h"
#include "core/Strings.h"
#include "sdk/readers/YamlScalar.h"

namespace Tarn {
namespace {

// A few hundred bytes of aliases to aliases can stand for gigabytes, so all copies of one document share a budget.
constexpr uint64_t kMaxCopiedNodes = 100'000;
constexpr uint64_t kMaxCopiedTextBytes = 16 * kMiB;

// What copying a value takes.
struct Extent {
    uint64_t nodes = 0;
    uint64_t textBytes = 0;
    size_t depth = 0;  // of nested containers

    void Add(const Extent& other) {
        nodes += other.nodes;
        textBytes += other.textBytes;
        depth = std::max(depth, other.depth);
    }
};

Extent Measure(const BindingValue& value) {
    Extent extent{.nodes = 1, .textBytes = value.GetString().size()};
    for (const BindingValue& element : value.Elements()) extent.Add(Measure(element));
    for (const auto& [name, field] : value.Fields()) {
        extent.Add(Measure(field));
        extent.textBytes += name.size();
    }
    const BindingValueKind kind = value.GetKind();
    if (kind == BindingValueKind::Collection || kind == BindingValueKind::Structure) ++extent.depth;
    return extent;
}

// The anchored value; none while its node is still open.
using Anchor = std::optional<BindingValue>;

std::string_view Text(const yaml_char_t* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// Descends through the parser's events. A Read function starts with the first event of its node current and ends with
// the last.
class YamlReader {
public:
    // The text must not be a null view.
    explicit YamlReader(std::string_view text) {
        if (!yaml_parser_initialize(&parser_)) throw std::bad_alloc();
        yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    YamlReader(const YamlReader&) = delete;
    YamlReader& operator=(const YamlReader&) = delete;
    ~YamlReader() {
        yaml_event_delete(&event_);
        yaml_parser_delete(&parser_);
    }

    BindingResult Read() && {
        BindingValue root;
        Advance();  // to the stream's start
        if (AdvanceUnless(YAML_STREAM_END_EVENT) && Advance()) {
            ReadNode(root, 0);
            Advance();  // to the document's end
            if (AdvanceUnless(YAML_STREAM_END_EVENT)) result_.SetError("Multi-document YAML is not supported.");
        }
        if (result_.IsOk()) result_.SetValue(std::move(root));
        return std::move(result_);
    }

private:
    // Makes the next event current. False after any failure.
    bool Advance() {
        if (!result_.IsOk()) return false;
        yaml_event_delete(&event_);
        if (yaml_parser_parse(&parser_, &event_)) return true;
        result_.SetError(CheckedFormat("YAML parser error: %1. At line: %2 col: %3", parser_.problem,
                                       parser_.problem_mark.line, parser_.problem_mark.column));
        return false;
    }

    bool AdvanceUnless(yaml_event_type_t end) { return Advance() && event_.type != end; }

    // `depth` counts the containers around the node.
    void ReadNode(BindingValue& target, size_t depth) {
        if (event_.type == YAML_ALIAS_EVENT) return ReadAlias(target, depth);
        if (event_.type == YAML_SCALAR_EVENT) return ReadScalar(target);
        // A repeated key's mapping is never merged with, or replaced by, another container.
        if (target.GetKind() == BindingValueKind::Structure) return FailUnexpectedContainer();
        if (!CheckDepth(depth + 1)) return;
        if (event_.type == YAML_SEQUENCE_START_EVENT) return ReadSequence(target, depth + 1);
        ReadMapping(target, depth + 1);
    }

    void ReadScalar(BindingValue& target) {
        const auto& scalar = event_.data.scalar;
        const bool quoted =
            scalar.style == YAML_SINGLE_QUOTED_SCALAR_STYLE || scalar.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE;
        YamlScalarToValue(result_, target, Text(scalar.tag), ScalarText(), quoted);
        CloseAnchor(OpenAnchor(scalar.anchor), target);
    }

    void ReadSequence(BindingValue& target, size_t depth) {
        Anchor* anchor = OpenAnchor(event_.data.sequence_start.anchor);
        target.MakeCollection();
        while (AdvanceUnless(YAML_SEQUENCE_END_EVENT)) ReadNode(target.AppendElement(), depth);
        CloseAnchor(anchor, target);
    }

    void ReadMapping(BindingValue& target, size_t depth) {
        Anchor* anchor = OpenAnchor(event_.data.mapping_start.anchor);
        target.MakeStructure();
        while (AdvanceUnless(YAML_MAPPING_END_EVENT)) {
            const BindingValue key = ReadKey();
            if (Advance()) ReadNode(target.GetOrAddField(key.GetString()), depth);
        }
        CloseAnchor(anchor, target);
    }

    BindingValue ReadKey() {
        BindingValue key;
        if (event_.type == YAML_ALIAS_EVENT) {
            ReadAlias(key, 0);
        } else if (event_.type != YAML_SCALAR_EVENT) {
            FailUnexpectedContainer();
        } else if (const std::string_view tag = Text(event_.data.scalar.tag); tag.empty() || tag == kYamlStringTag) {
            key.SetString(ScalarText());
            CloseAnchor(OpenAnchor(event_.data.scalar.anchor), key);
        }
        if (key.GetKind() != BindingValueKind::String) {
            Fail("Invalid mapping key. Only string scalar keys are allowed. At line: %1 col: %2");
        }
        return key;
    }

    void ReadAlias(BindingValue& target, size_t depth) {
        const std::string_view name = Text(event_.data.alias.anchor);
        const auto found = anchors_.find(name);
        if (found == anchors_.end()) return Fail("Undefined alias encountered: \"%1\". At line: %2 col: %3", name);
        const Anchor& anchor = found->second;
        if (!anchor) return Fail("Cannot deserialize cyclic aliases. Alias \"%1\". At line: %2 col: %3", name);

        const Extent extent = Measure(*anchor);
        if (CheckDepth(depth + extent.depth) && ChargeCopy(extent)) target = *anchor;
    }

    // Null when the current node has no anchor, and on failure.
    Anchor* OpenAnchor(const yaml_char_t* name) {
        if (!name) return nullptr;
        const auto [entry, added] = anchors_.try_emplace(std::string(Text(name)));
        if (added) return &entry->second;
        Fail("Duplicate occurrence of anchor \"%1\". At line: %2 col: %3", Text(name));
        return nullptr;
    }

    void CloseAnchor(Anchor* anchor, const BindingValue& value) {
        if (anchor && result_.IsOk() && ChargeCopy(Measure(value))) *anchor = value;
    }

    bool ChargeCopy(const Extent& extent) {
        copied_.Add(extent);
        if (copied_.nodes > kMaxCopiedNodes || copied_.textBytes > kMaxCopiedTextBytes) {
            Fail("Anchors and aliases copy too much. At line: %1 col: %2");
        }
        return result_.IsOk();
    }

    bool CheckDepth(size_t depth) {
        if (depth > kMaxNestingDepth) Fail("Sequences and mappings are nested too deeply. At line: %1 col: %2");
        return result_.IsOk();
    }

    void FailUnexpectedContainer() {
        Fail(event_.type == YAML_SEQUENCE_START_EVENT ? "Unexpected start of sequence. At line: %1 col: %2"
                                                      : "Unexpected start of mapping. At line: %1 col: %2");
    }

    // The format's last two values are the current event's line and column. The first failure stands.
    template <class... Values>
    void Fail(std::string_view format, const Values&... values) {
        if (!result_.IsOk()) return;
        result_.SetError(CheckedFormat(format, values..., event_.start_mark.line + 1, event_.start_mark.column + 1));
    }

    std::string_view ScalarText() const {
        return {reinterpret_cast<const char*>(event_.data.scalar.value), event_.data.scalar.length};
    }

    yaml_parser_t parser_{};
    yaml_event_t event_{};
    BindingResult result_;
    std::map<std::string, Anchor, std::less<>> anchors_;
    Extent copied_;
};

}  // namespace

BindingResult ParseYamlText(std::string_view text) { return text.empty() ? BindingResult() : YamlReader(text).Read(); }

bool LooksLikeYamlDocument(std::string_view text) { return TrimChars(text, " ").starts_with("---"); }

}  // namespace Tarn
