#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarn::Client::QelPatch {

// The arguments that the host was started with.
struct CommandLine {
    std::vector<std::string> arguments;

    // The value of the first "name=value", or the empty text when the first match is the bare name.
    std::optional<std::string> Find(std::string_view name) const {
        for (const std::string& argument : arguments) {
            if (argument == name) return "";
            if (argument.starts_with(name) && argument[name.size()] == '=') return argument.substr(name.size() + 1);
        }
        return std::nullopt;
    }

    bool Has(std::string_view name) const { return Find(name).has_value(); }
};

}  // namespace Tarn::Client::QelPatch
