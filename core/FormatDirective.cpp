#include "core/FormatDirective.h"

#include <algorithm>

namespace Tarn {
namespace {

constexpr size_t kMaxDirectiveLength = 59;
constexpr int kLargestNumber = 1'000'000;

bool Skip(std::string_view& text, char character) {
    if (!text.starts_with(character)) return false;
    text.remove_prefix(1);
    return true;
}

std::string_view TakeAllOf(std::string_view& text, std::string_view characters) {
    const std::string_view taken = text.substr(0, text.find_first_not_of(characters));
    text.remove_prefix(taken.size());
    return taken;
}

std::optional<int> TakeNumber(std::string_view& text) {
    std::optional<int> number;
    for (; !text.empty() && text[0] >= '0' && text[0] <= '9'; text.remove_prefix(1)) {
        number = std::min(number.value_or(0) * 10 + (text[0] - '0'), kLargestNumber);
    }
    return number;
}

// 0 when there is none: a leading zero is a flag.
size_t TakePosition(std::string_view& text) { return text.starts_with('0') ? 0 : TakeNumber(text).value_or(0); }

FormatDirective::Amount TakeAmount(std::string_view& text, size_t& nextArgument) {
    if (Skip(text, '*')) {
        const size_t position = TakePosition(text);
        return {.argument = position > 0 && Skip(text, '$') ? position : nextArgument++};
    }
    Skip(text, '-');
    return {.written = TakeNumber(text).value_or(0)};
}

void SkipLengthModifier(std::string_view& text) {
    for (const char letter : {'L', 'j', 't', 'z', 'h', 'l'}) {
        if (!Skip(text, letter)) continue;
        if (letter == 'h' || letter == 'l') Skip(text, letter);
        return;
    }
}

}  // namespace

std::optional<FormatDirective> ParseFormatDirective(std::string_view text, size_t argumentCount, size_t& nextArgument) {
    FormatDirective directive;
    std::string_view rest = text.substr(1);
    const size_t position = TakePosition(rest);
    if (position == 0 || position > argumentCount) {
        rest = text.substr(1);  // the digits are a width
    } else if (Skip(rest, '$')) {
        directive.argument = position;
    } else {
        return FormatDirective{.argument = position, .length = text.size() - rest.size()};
    }

    directive.flags = TakeAllOf(rest, "-+ #0");
    directive.width = TakeAmount(rest, nextArgument);
    if (Skip(rest, '.')) directive.precision = TakeAmount(rest, nextArgument);
    SkipLengthModifier(rest);
    if (!rest.empty()) {
        directive.conversion = rest[0];
        rest.remove_prefix(1);
    }
    if (directive.argument == 0) directive.argument = nextArgument++;

    directive.length = text.size() - rest.size();
    if (directive.length > kMaxDirectiveLength) return std::nullopt;
    return directive;
}

}  // namespace Tarn
