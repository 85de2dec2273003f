#pragma once

#include <array>
#include <cstdint>

#include "sdk/HostAbi.h"

namespace Tarn {

// Numbers that name no method give Any.
constexpr HostMethod HostMethodFromInt(uint32_t number) {
    return number <= static_cast<uint32_t>(HostMethod::Other) ? static_cast<HostMethod>(number) : HostMethod::Any;
}

constexpr HostMethod ToHostMethod(HostMethod method) { return HostMethodFromInt(static_cast<uint32_t>(method)); }

// Empty for Any and Other.
constexpr const char* HttpMethodName(HostMethod method) {
    constexpr std::array kNames = {"", "DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT", ""};
    return kNames[static_cast<uint32_t>(ToHostMethod(method))];
}

}  // namespace Tarn
