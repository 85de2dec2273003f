#include "core/NamedFormat.h"

#include <algorithm>
#include <optional>

#include "core/FormatDirective.h"
#include "core/Strings.h"

namespace Tarn {
namespace {

struct NamedPlaceholder {
    std::string name;
    std::optional<std::string> alternative;   // after "?"
    std::optional<std::string> option;        // after "@"
    std::optional<std::string> printfFormat;  // after ":"
    bool typeSuffix = false;                  // "#"
    bool hidden = false;                      // "!"

    void Collect(char character) {
        if (printfFormat && character == '%') return;
        (printfFormat ? *printfFormat : option ? *option : alternative ? *alternative : name) += character;
    }
};

// Takes the placeholder that the text starts with. Gives nothing when it is never closed.
std::optional<NamedPlaceholder> TakePlaceholder(std::string_view& text) {
    NamedPlaceholder placeholder;
    placeholder.typeSuffix = text.starts_with("{#");
    const auto begin = [](std::optional<std::string>& part) {
        if (!part) part.emplace();
    };
    for (size_t i = placeholder.typeSuffix ? 2 : 1; i < text.size(); ++i) {
        switch (text[i]) {
            case '}':
                text.remove_prefix(i + 1);
                return placeholder;
            case '{':
                break;
            case '!':
                placeholder.hidden = true;
                break;
            case ':':
                begin(placeholder.printfFormat);
                break;
            case '?':
                begin(placeholder.alternative);
                break;
            case '@':
                begin(placeholder.option);
                break;
            case '\\':
                if (++i < text.size()) placeholder.Collect(text[i]);
                break;
            default:
                placeholder.Collect(text[i]);
        }
    }
    return std::nullopt;
}

void AddTypeSuffix(std::string& name, Field::Tag tag) {
    constexpr std::string_view kKnown[] = {"_bool", "_int", "_long", "_float", "_str", "_time", "_ip"};
    constexpr std::string_view kByTag[] = {"", "_bool", "_int", "_int", "_float", "_str"};
    if (std::ranges::none_of(kKnown, [&](std::string_view suffix) { return name.ends_with(suffix); })) {
        name += kByTag[static_cast<size_t>(tag)];
    }
}

bool IsEmpty(const Field& field) {
    return field == false || field == int64_t{0} || field == uint64_t{0} || field == 0.0 || field == "";
}

void FormatFieldValue(NamedPlaceholder& placeholder, const FormatArg& arg, size_t position, std::string& positional,
                      FieldMap& fields) {
    Field field(arg);
    if (placeholder.option == "str") {
        field = field.ToString();
    } else if (placeholder.option == "hex") {
        const bool isInteger = field.Get<int64_t>() || field.Get<uint64_t>();
        // The digits that the text shows, so that a narrow negative number reads the same in both.
        field = isInteger ? FormatId(arg.UnsignedBits()) : field.ToString();
        placeholder.printfFormat = "016llX";
    }
    if (placeholder.typeSuffix) AddTypeSuffix(placeholder.name, field.GetTag());
    if (placeholder.alternative && IsEmpty(field)) {
        positional += *placeholder.alternative;
        return;
    }
    if (!placeholder.name.empty()) fields.Set(placeholder.name, std::move(field));

    if (placeholder.hidden) {
        positional.erase(positional.find_last_not_of(kWhitespace) + 1);
        return;
    }
    positional.append("%").append(std::to_string(position));
    if (placeholder.printfFormat) positional.append("$").append(*placeholder.printfFormat);
}

}  // namespace

std::string FormatNamed(std::string_view format, FormatArgs args, FieldMap& fields) {
    constexpr size_t kFieldsAddedLater = 2;  // an event's name and verbosity, or a failure's code
    fields.Reserve(fields.size() + args.size() + kFieldsAddedLater);
    std::string positional;
    positional.reserve(format.size());

    size_t position = 1;
    while (!format.empty()) {
        if (format.starts_with("%%")) {
            positional += "%%";
            format.remove_prefix(2);
        } else if (format.starts_with("{{") || format.starts_with("}}")) {
            positional += format[0];
            format.remove_prefix(2);
        } else if (format[0] == '%') {
            const std::optional<FormatDirective> directive = ParseFormatDirective(format, args.size(), position);
            if (!directive) break;
            if (directive->argument <= args.size()) positional += format.substr(0, directive->length);
            format.remove_prefix(directive->length);
            position = directive->argument + 1;
        } else if (format[0] == '{') {
            std::optional<NamedPlaceholder> placeholder = TakePlaceholder(format);
            if (!placeholder) break;
            if (position <= args.size()) {
                FormatFieldValue(*placeholder, args[position - 1], position, positional, fields);
            }
            ++position;
        } else {
            const auto isSpecial = [](char c) { return c == '%' || c == '{' || c == '}'; };
            const size_t length = std::find_if(format.begin() + 1, format.end(), isSpecial) - format.begin();
            positional += format.substr(0, length);
            format.remove_prefix(length);
        }
    }
    return positional;
}

}  // namespace Tarn
