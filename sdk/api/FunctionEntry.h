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

// What one call brings to the function that serves it.
struct RequestContext {
    std::span<const BindingValue> arguments;  // one per declared argument
    HostWord userWord;                        // the request's, which means something to the host alone
};

using EndpointHandler = std::function<ApiCallResult(const FunctionEntry&, const RequestContext&)>;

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
