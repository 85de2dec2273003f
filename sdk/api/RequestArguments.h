#pragma once

#include <cstddef>
#include <vector>

#include "core/Maybe.h"
#include "sdk/api/FunctionEntry.h"

namespace Tarn {

// How many elements the indexes in the parameter names of one request may add to its collections, all told.
inline constexpr size_t kMaxIndexedElements = 65536;

// Gathers one value per declared argument from the request's headers, path parameters, query, argument list and body;
// a later source replaces an earlier one. A parameter named "f.items.2" sets that part of the argument "f".
//
// Fails on the first value that doesn't fit the declaration, but a body that cannot be read is reported before all
// else.
Maybe<std::vector<BindingValue>> BindRequestArguments(const FunctionEntry& entry, const HostRequest& request,
                                                      const TextMap& pathParameters);

}  // namespace Tarn
