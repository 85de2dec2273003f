// Calls from the host to a plug-in's endpoints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/HostAbi.h"
#include "sdk/binding/BindingValue.h"
#include "sdk/boundary/HostViews.h"

namespace Tarn::StandIn {

struct CallArgument {
    std::optional<std::string> name;  // none for a positional argument
    BindingValue value;
};

struct PluginCall {
    HostMethod method = HostMethod::Get;
    std::string url;
    std::vector<CallArgument> arguments;
    TextMap headers;
    std::string contentType = "application/json";
    std::optional<std::string> body;
    HostWord userWord = 0;
};

// A copy of the response.
struct CallOutcome {
    bool Ok() const { return !error; }

    std::optional<std::string> error;
    uint32_t status = 0;
    BindingValue value;
    std::string contentType;
    TextMap headers;
    std::optional<std::string> streamedBody;
};

CallOutcome CallFunction(const HostFunction& function, const PluginCall& call);

}  // namespace Tarn::StandIn
