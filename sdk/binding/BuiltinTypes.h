// The vocabulary that every plug-in's API starts with, besides the help types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/binding/BindingRecords.h"

namespace Tarn {

inline constexpr char kBuiltinTag[] = "$builtin";

enum class BindingAsyncState : int32_t { None, Running, Cancelling, Cancelled, Succeeded, Failed };
TARN_TYPE_KEY(BindingAsyncState, 0x4B896D21)

struct BindingGenericEvent {
    BindingValue data;
};
TARN_TYPE_KEY(BindingGenericEvent, 0x2A500213)

struct BindingCallbackEvent {
    uint32_t id = 0;
    std::vector<BindingValue> parameters;
};
TARN_TYPE_KEY(BindingCallbackEvent, 0x4B3E42BB)

struct BindingGenericAsyncEvent {
    uint32_t asyncToken = 0;
    BindingValue data;
};
TARN_TYPE_KEY(BindingGenericAsyncEvent, 0x78B7AC8F)

struct BindingAsyncFailureEvent {
    uint32_t asyncToken = 0;
    std::string error;
};
TARN_TYPE_KEY(BindingAsyncFailureEvent, 0x2DB89656)

struct BindingAsyncCancelEvent {
    uint32_t asyncToken = 0;
};
TARN_TYPE_KEY(BindingAsyncCancelEvent, 0x96EAAF44)

// Declares the help types and the types above.
void RegisterBuiltinTypes(BindingRegistry& registry);

}  // namespace Tarn
