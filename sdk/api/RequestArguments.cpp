#include "sdk/api/RequestArguments.h"

#include <algorithm>

#include "core/Strings.h"
#include "sdk/api/RequestDecoding.h"
#include "sdk/binding/NumberText.h"
#include "sdk/boundary/HostValues.h"

namespace Tarn {
namespace {

template <class... Values>
Failure Refusal(std::string_view format, const Values&... values) {
    return Failure::FromText(CheckedFormat(format, values...));
}

Maybe<void> Assign(BindingValue& target, BindingResult read) {
    if (!read.IsOk()) return Failure::FromText(std::string(read.GetError()));
    target = std::move(read.Value());
    return kSuccess;
}

bool IsContainer(BindingTypeId type) {
    return type == BindingTypeId::Object || type == BindingTypeId::Vector || type == BindingTypeId::Struct;
}

// What a parameter that is named without a value stands for.
Maybe<void> AssignBareParameter(BindingValue& target, const ArgumentRecord& argument) {
    if (argument.type.id == BindingTypeId::Bool) {
        target.SetBool(true);
    } else if (argument.type.id == BindingTypeId::Vector) {
        target.Reset();
        target.MakeCollection();
    } else if (IsContainer(argument.type.id)) {
        target.Reset();
        target.MakeStructure();
    } else if (!argument.optional) {
        return Refusal("Expected value for argument '%1'.", argument.name);
    }
    return kSuccess;
}

class ArgumentBinder {
public:
    explicit ArgumentBinder(const FunctionEntry& entry)
        : entry_(entry), declared_(entry.descriptor.arguments), values_(declared_.size()) {
        for (size_t i = 0; i < declared_.size(); ++i) {
            if (declared_[i].type.id == BindingTypeId::Bool && !declared_[i].optional) values_[i].SetBool(false);
        }
    }

    Maybe<void> BindAllButBody(const HostRequest& request, const TextMap& pathParameters) {
        const std::string_view url = ViewOf(request.url);
        const size_t mark = url.find('?');
        TARN_TRY(BindParameters(CollectHeaderArguments(request), ArgumentLocation::Header));
        TARN_TRY(BindParameters(pathParameters, ArgumentLocation::Path));
        TARN_TRY(
            BindParameters(ParseQueryString(mark == url.npos ? "" : url.substr(mark + 1)), ArgumentLocation::Query));
        return BindHostArguments(SpanOf(request.arguments), pathParameters.size());
    }

    Maybe<void> BindBody(const HostRequest& request) {
        const auto found = std::ranges::find(entry_.locations, ArgumentLocation::Body);
        if (!request.body.data || found == entry_.locations.end()) return kSuccess;
        return Assign(values_[found - entry_.locations.begin()],
                      DecodeBody(BytesOf(request.body), ViewOf(request.contentType)));
    }

    std::vector<BindingValue> TakeValues() { return std::move(values_); }

private:
    const std::string& FunctionName() const { return entry_.descriptor.name; }

    bool Accepts(size_t index, ArgumentLocation location) const {
        return entry_.locations[index] == ArgumentLocation::Unspecified || entry_.locations[index] == location;
    }

    Failure UnknownArgument(std::string_view name) const {
        return Refusal("Unknown argument '%1' for '%2'.", name, FunctionName());
    }

    Maybe<size_t> FindArgument(std::string_view name) const {
        const auto found = std::ranges::find(declared_, name, &ArgumentRecord::name);
        if (found == declared_.end()) return UnknownArgument(name);
        return static_cast<size_t>(found - declared_.begin());
    }

    TextMap CollectHeaderArguments(const HostRequest& request) const {
        const TextMap headers = HeaderMapOf(SpanOf(request.headers));
        TextMap parameters;
        for (size_t i = 0; i < declared_.size(); ++i) {
            const auto header = headers.find(ToLowerCopy(declared_[i].name));
            if (header != headers.end() && Accepts(i, ArgumentLocation::Header)) {
                parameters[declared_[i].name] = header->second;
            }
        }
        return parameters;
    }

    Maybe<void> BindParameters(const TextMap& parameters, ArgumentLocation location) {
        for (const auto& [name, text] : parameters) TARN_TRY(BindParameter(name, text, location));
        return kSuccess;
    }

    Maybe<void> BindParameter(std::string_view name, std::string_view text, ArgumentLocation location) {
        const std::string_view head = name.substr(0, name.find('.'));
        TARN_ASSIGN(const size_t index, FindArgument(head));
        if (!Accepts(index, location)) {
            return Refusal("Argument '%1' for '%2' was specified in an invalid location.", head, FunctionName());
        }
        if (head != name) return AssignArgumentPath(index, name.substr(head.size() + 1), text);
        if (text.empty()) return AssignBareParameter(values_[index], declared_[index]);
        return Assign(values_[index], DecodeParameter(text, {.name = name,
                                                             .functionName = FunctionName(),
                                                             .isContainer = IsContainer(declared_[index].type.id)}));
    }

    Maybe<void> AssignArgumentPath(size_t index, std::string_view path, std::string_view text) {
        const std::vector<std::string> steps = SplitString(path, ".");
        if (steps.size() > kMaxNestingDepth) {
            return Refusal("Argument '%1' for '%2' is nested too deeply.", declared_[index].name, FunctionName());
        }
        BindingValue* target = &values_[index];
        for (const std::string& step : steps) {
            TARN_ASSIGN(target, Descend(*target, step));
        }
        target->SetString(text);
        return kSuccess;
    }

    Maybe<BindingValue*> Descend(BindingValue& parent, const std::string& step) {
        if (step[0] < '0' || step[0] > '9') return &parent.GetOrAddField(step);

        const std::optional<IntegerText> number = ParseIntegerText(step);
        if (!number) return Refusal("Index %1 is in an incorrect format", step);
        const size_t count = parent.Elements().size();
        const std::optional<uint64_t> index = number->ToUnsigned();
        if (!index || *index >= count + spareElements_) return Refusal("Index %1 is out of range", step);

        BindingValue& element = parent.ElementAt(static_cast<size_t>(*index));
        spareElements_ -= parent.Count() - count;
        return &element;
    }

    // Positions count on from the path parameters.
    Maybe<void> BindHostArguments(std::span<const HostArgument> arguments, size_t position) {
        for (const HostArgument& argument : arguments) {
            size_t index = position++;
            if (argument.name) {
                TARN_ASSIGN(index, FindArgument(argument.name));
            }
            if (index >= declared_.size()) return UnknownArgument(std::to_string(index));
            TARN_TRY(Assign(values_[index], HostValueToValue(argument.value, declared_[index].name)));
        }
        return kSuccess;
    }

    const FunctionEntry& entry_;
    const std::vector<ArgumentRecord>& declared_;
    std::vector<BindingValue> values_;
    size_t spareElements_ = kMaxIndexedElements;
};

}  // namespace

Maybe<std::vector<BindingValue>> BindRequestArguments(const FunctionEntry& entry, const HostRequest& request,
                                                      const TextMap& pathParameters) {
    ArgumentBinder binder(entry);
    const Maybe<void> bound = binder.BindAllButBody(request, pathParameters);
    TARN_TRY(binder.BindBody(request));
    TARN_TRY(bound);
    return binder.TakeValues();
}

}  // namespace Tarn
