#pragma once

#include <string_view>

#include "sdk/binding/BindingRegistry.h"
#include "sdk/boundary/ApiCallResult.h"

namespace Tarn {

// "Help" gives the full description of the registry's API; any other name fails with status 400. The manifest lists no
// built-in function, so the host can reach one only through an endpoint that a plug-in declares for it.
ApiCallResult RunBuiltinFunction(const BindingRegistry& registry, std::string_view name);

}  // namespace Tarn
