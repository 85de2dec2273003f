#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sdk/HostAbi.h"
#include "sdk/binding/BindingRegistry.h"
#include "sdk/boundary/ApiCallResult.h"

namespace Tarn {

struct FunctionEntry;

// Runs a function, given one value per declared argument.
using EndpointHandler = std::function<ApiCallResult(const FunctionEntry&, std::span<const BindingValue>)>;

// How a declared function is reached and run.
struct FunctionEntry {
    const BindingRegistry& registry;
    FunctionDescriptor& descriptor;
    EndpointHandler handler;
    HostMethod method;
    std::string route;                        // see RouteTable.h; when empty, the function's name stands in
    std::vector<ArgumentLocation> locations;  // one per argument
};

}  // namespace Tarn
