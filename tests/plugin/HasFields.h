#pragma once

#include <gmock/gmock.h>

#include "sdk/boundary/HostViews.h"

namespace Tarn::Testing {

// Matches fields that hold these among others.
inline auto HasFields(const TextMap& expected) { return testing::IsSupersetOf(expected); }

}  // namespace Tarn::Testing
