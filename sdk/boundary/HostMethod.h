#pragma once

#include <array>
#include <cstdint>

#include "core/EnumName.h"
#include "sdk/HostAbi.h"

namespace Tarn {

// Numbers that name no method give Any.
constexpr HostMethod ToHostMethod(HostMethod method) { return method <= HostMethod::Other ? method : HostMethod::Any; }

// Empty for Any and Other.
constexpr const char* HttpMethodName(HostMethod method) {
    return EnumName(method, std::array{"", "DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT"});
}

}  // namespace Tarn
