#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace Tarn {

// One conversion of a positional template: %[position[$]][flags][width][.precision][length]conversion
struct FormatDirective {
    // A width or a precision.
    struct Amount {
        std::optional<int> written;
        size_t argument = 0;  // for "*": the position of the value that supplies it
    };

    size_t argument = 0;  // the value's position, from 1; may lie beyond the values
    size_t length = 0;    // of the conversion in the template
    std::string_view flags;
    Amount width;
    Amount precision;
    char conversion = 0;  // 0 when there is none
};

// Parses the conversion at the start of the text, which is a "%". Values that are not named by position are taken from
// nextArgument, which advances. Gives nothing for a conversion that is absurdly long.
std::optional<FormatDirective> ParseFormatDirective(std::string_view text, size_t argumentCount, size_t& nextArgument);

}  // namespace Tarn
