// Entry header.
// Values on their way across the boundary. Any thread may call these functions.
#pragma once

#include <string_view>
#include <vector>

#include "sdk/HostAbi.h"
#include "sdk/binding/BindingRegistry.h"

namespace Tarn {

// Empty for the empty kind and for an unknown one.
const char* HostValueKindName(HostValueKind kind);

// Copies the value. Fails on an unknown kind and beyond kMaxNestingDepth, with a message that calls the value `name`.
BindingResult HostValueToValue(const HostValue& value, std::string_view name);

// The caller owns the result. An enum travels as its name when the registry knows one, and else as its number.
[[nodiscard]] HostValue ValueToHostValue(const BindingValue& value, const BindingRegistry* registry);

// Frees what the value owns and leaves it empty. Only for values made on this side of the boundary.
void FreeHostValue(HostValue& value);

// A NUL-terminated copy from malloc.
[[nodiscard]] const char* CopyHostText(std::string_view text);

// Zeroed memory from malloc, never null: throws std::bad_alloc instead.
[[nodiscard]] void* AllocateHostMemory(size_t count, size_t size);
void FreeHostMemory(const void* memory);

template <class T>
[[nodiscard]] HostArray<T> AllocateHostArray(size_t count) {
    return {static_cast<T*>(AllocateHostMemory(count, sizeof(T))), static_cast<uint32_t>(count)};
}

// The arguments of an outgoing request.
class HostArgumentList {
public:
    HostArgumentList() = default;
    HostArgumentList(const HostArgumentList&) = delete;
    HostArgumentList& operator=(const HostArgumentList&) = delete;
    ~HostArgumentList();

    // The name is borrowed, and null for a positional argument.
    void Append(const char* name, const BindingValue& value, const BindingRegistry* registry);
    HostArray<const HostArgument> Get() const;

private:
    std::vector<HostArgument> arguments_;
};

}  // namespace Tarn
