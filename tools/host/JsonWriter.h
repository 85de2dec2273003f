#pragma once

#include <string>

#include "sdk/binding/BindingValue.h"

namespace Tarn::StandIn {

// Compact JSON with the fields in name order. Blobs, enums and floats that are not finite become strings.
std::string ToJson(const BindingValue& value);

}  // namespace Tarn::StandIn
