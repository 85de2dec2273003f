#pragma once

#include <deque>
#include <functional>
#include <string_view>
#include <utility>

#include "sdk/api/EndpointGlue.h"
#include "sdk/api/FunctionEntry.h"

namespace Tarn {

// Names the arguments of an endpoint, in the order of its signature, and says where each comes from.
// For an endpoint that had been declared before, every step does nothing.
class FunctionBuilder {
public:
    explicit FunctionBuilder(FunctionEntry* entry) : entry_(entry) {}

    FunctionBuilder& AddQueryArgument(std::string_view name, std::string_view description = {}) {
        return AddArgument(name, ArgumentLocation::Query, description);
    }
    FunctionBuilder& AddPathArgument(std::string_view name, std::string_view description = {}) {
        return AddArgument(name, ArgumentLocation::Path, description);
    }
    FunctionBuilder& AddBodyArgument(std::string_view name, std::string_view description = {}) {
        return AddArgument(name, ArgumentLocation::Body, description);
    }
    // The manifest shows the override type, when it is set, in place of the argument's own.
    FunctionBuilder& AddArgument(std::string_view name, ArgumentLocation location, std::string_view description = {},
                                 TypeRef overrideType = {});

    FunctionBuilder& AddTagList(const TagList& tags);

private:
    FunctionEntry* entry_;  // null when already declared
    size_t nextArgument_ = 0;
};

// The catalogue of a plug-in's API, with the endpoints that serve its functions. It starts with the built-in types.
// Endpoints are declared, and later called, on the host's thread.
class ApiRegistry : public BindingRegistry {
public:
    ApiRegistry() { RegisterBuiltins(); }

    // The callable takes native types (see NativeConversion.h), of which a std::optional may be left out by the caller.
    // It returns nothing, a native type or a RemotingTypedResult of one. Records and enums must be declared by now.
    // The first declaration of a method and route stands.
    template <class Callable>
    FunctionBuilder RegisterEndpoint(HostMethod method, std::string_view route, Callable callable) {
        EndpointGlue glue(std::function(std::move(callable)));
        using Glue = decltype(glue);
        FunctionEntry* const entry = AddFunctionEntry(method, route, Glue::kArgumentCount, std::move(glue));
        if (entry) Glue::DescribeSignature(entry->descriptor, *this);
        return FunctionBuilder(entry);
    }

    // For a handler that takes the request as it comes. Null when there is such a function already.
    FunctionEntry* AddFunctionEntry(HostMethod method, std::string_view route, size_t argumentCount,
                                    EndpointHandler handler);

    // In the order of their declaration.
    const std::deque<FunctionEntry>& GetFunctionEntries() const { return entries_; }

private:
    using BindingRegistry::RegisterBuiltins;  // a second call would drop the entries' descriptors

    std::deque<FunctionEntry> entries_;  // the host holds their addresses
};

}  // namespace Tarn
